#pragma once

// Clip files: what a paste key recorded from the clipboard, and the user's own clipboard kept
// while a paste key pastes. Little-endian, the fields without gaps:
//
// | offset          | size       | field                                                       |
// |-----------------|------------|-------------------------------------------------------------|
// | 0               | 8          | "QvClip" and two zero bytes                                 |
// | 8               | 4          | count of clipboard blocks                                   |
// | 12              | 4          | size of the file: 16 + 12 x count + the blocks' sizes       |
// | 16              | 12 x count | per block its clipboard format, size and offset in the file |
// | 16 + 12 x count | the sizes  | the blocks' bytes, one after the other in entry order       |
//
// The manager writes one block; a reader takes any count and reads the blocks in order, without
// looking at the offsets or the file size.

#include "win/clipboard.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace manager {

constexpr char ClipMagic[8] = {'Q', 'v', 'C', 'l', 'i', 'p', '\0', '\0'};
constexpr std::uint32_t ClipHeaderSize = 16;
constexpr std::uint32_t ClipEntrySize = 12;

// Writes the whole global memory block; false when it is empty, does not lock or is not
// written whole.
bool WriteGlobalBlock(std::ostream& out, win::GlobalHandle block);

// Records the clipboard's first format (the device-independent bitmap for a bitmap) into a clip
// file at `path`, opening the clipboard for `owner`. False, with any earlier file at `path` kept,
// when the clipboard cannot be opened or its block cannot be written. Throws the class
// library's file error "Cannot create file <path>" when the file cannot be created.
bool SaveClipboardToFile(const std::string& path, win::ClipboardWindow owner);

// Replaces the clipboard's contents with the blocks of the clip file at `path`. False when the
// file is no clip file, or when the clipboard cannot be had (nothing changed then), or when a
// block cannot be read whole (the blocks before it stay in the clipboard).
bool RestoreClipboardFromFile(const std::string& path, win::ClipboardWindow owner);

} // namespace manager
