#pragma once

// Services for tests: every box and dialog returns the next queued answer at once and is
// recorded with its texts, so a test never blocks on a modal window.

#include "vcl/services.h"

#include <deque>
#include <vector>

namespace vcl {

// What a recorded print job put on its sheets.
struct PrintedText {
    int x = 0;
    int y = 0;
    std::string text;
    bool underline = false;
    friend bool operator==(const PrintedText&, const PrintedText&) = default;
};

struct PrintJob {
    std::string title;
    PrintChoice choice;
    std::vector<std::vector<PrintedText>> sheets;
    bool ended = false;
};

class ScriptedServices final : public UiServices {
public:
    // Answers, consumed in order. A message box with no queued answer returns its first button
    // (OK or Yes, as Enter would); a dialog with no queued answer is cancelled.
    void queueAnswer(int button) { answers_.push_back(button); }
    void queueOpen(std::optional<FileDialogResult> result) { opens_.push_back(std::move(result)); }
    void queueOpen(const std::string& path) { opens_.push_back(FileDialogResult{path, 1}); }
    void queueSave(std::optional<FileDialogResult> result) { saves_.push_back(std::move(result)); }
    void queueSave(const std::string& path) { saves_.push_back(FileDialogResult{path, 1}); }
    void queuePrint(std::optional<PrintChoice> choice) { prints_.push_back(std::move(choice)); }
    void queueFont(std::optional<FontChoice> choice) { fonts_.push_back(std::move(choice)); }

    int messageBox(const MessageBoxRequest& request) override;
    std::optional<FileDialogResult> openDialog(const FileDialogRequest& request) override;
    std::optional<FileDialogResult> saveDialog(const FileDialogRequest& request) override;
    std::optional<PrintChoice> printDialog(const PrintChoice& initial) override;
    std::optional<FontChoice> fontDialog(const FontChoice& initial) override;
    // Records into printJobs, on sheets of `printerPageHeight` with every text
    // `printerTextHeight` high.
    std::unique_ptr<Printer> printer(const PrintChoice& choice) override;
    void showException(const std::string& message) override { exceptions.push_back(message); }
    void beep() override { ++beeps; }
    void setCursor(Cursor c) override {
        cursor_ = c;
        cursorHistory.push_back(c);
    }
    Cursor cursor() const override { return cursor_; }

    // What was shown, in order.
    std::vector<MessageBoxRequest> boxes;
    std::vector<FileDialogRequest> openRequests;
    std::vector<FileDialogRequest> saveRequests;
    std::vector<PrintChoice> printRequests;
    std::vector<FontChoice> fontRequests;
    std::vector<std::string> exceptions;
    std::vector<Cursor> cursorHistory;
    int beeps = 0;
    std::vector<PrintJob> printJobs;
    std::vector<FontChoice> printerFonts;
    int printerPageHeight = 3000;
    int printerTextHeight = 50;

    // Texts of the message boxes shown, in order.
    std::vector<std::string> texts() const;
    std::vector<std::string> captions() const;
    bool answersLeft() const { return !answers_.empty(); }
    void clear();

private:
    std::deque<int> answers_;
    std::deque<std::optional<FileDialogResult>> opens_;
    std::deque<std::optional<FileDialogResult>> saves_;
    std::deque<std::optional<PrintChoice>> prints_;
    std::deque<std::optional<FontChoice>> fonts_;
    Cursor cursor_ = Cursor::Default;
};

} // namespace vcl
