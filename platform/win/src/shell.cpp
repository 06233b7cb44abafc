/*
 * Carries out Windows-style shell requests on Linux. shellExecute resolves an "open" of a file or
 * address: an executable is started directly, and anything else is handed to xdg-open.
 * runCommandLine splits a command line into a program and its parameters, then calls shellExecute.
 * splitCommandLine and quoteArgument follow the Windows quoting rules, where backslashes escape
 * only before a quote. spawnDetached double-forks and returns the exec error, or 0, through a
 * close-on-exec pipe.
 */
#include "win/shell.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace win {

namespace {

// Example: "C:\x" has its colon at 1, so it is false; "mailto:a" is true. The first character must
// be a letter, and later ones may also be digits, '+', '-' or '.'.
bool isAddress(std::string_view file) {
    // A scheme of two or more letters before ':' ("http:", "mailto:"); one letter would be a drive.
    const std::size_t colon = file.find(':');
    if (colon == std::string_view::npos || colon < 2)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = file[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return true;
}

// Whether `name` ends in `ext` (".exe"), letter case aside.
bool hasExtension(const std::string& name, std::string_view ext) {
    // The name must be longer than the extension, so a file named just ".exe" does not count.
    if (name.size() <= ext.size())
        return false;
    std::string end = name.substr(name.size() - ext.size());
    for (char& c : end)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return end == ext;
}

// Starts `argv` detached (the child of a short-lived child, so no zombie is left for callers
// that never wait) and reports whether the program could be executed.
int spawnDetached(const std::vector<std::string>& args, bool searchPath,
                  const std::string& workDir) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // O_CLOEXEC lets a successful exec close the write end. The parent then reads end-of-file
    // instead of an error number.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return e;
    }
    if (middle == 0) {
        ::close(report[0]);
        // The grandchild runs the program. The middle process exits at once, so the program is
        // reparented and never becomes the caller's zombie.
        if (::fork() == 0) {
            ::setsid();
            // The started program gets none of our descriptors beyond the standard three.
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) {
                const int e = errno;
                (void)!::write(report[1], &e, sizeof e);
                ::_exit(127);
            }
            if (searchPath)
                ::execvp(argv[0], argv.data());
            else
                ::execve(argv[0], argv.data(), environ);
            const int e = errno;
            (void)!::write(report[1], &e, sizeof e);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    // Reaps the middle process, retrying when interrupted by a signal.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes on a successful exec; otherwise it carries the error.
    int e = 0;
    ssize_t n;
    while ((n = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // A full int read means exec or chdir failed, and a stored 0 becomes -1 so it still counts as
    // failure. End-of-file, a short read or a read error all give 0.
    return n == static_cast<ssize_t>(sizeof e) ? (e ? e : -1) : 0;
}

std::intptr_t openWithDesktop(const std::string& target) {
    const int e = spawnDetached({"xdg-open", target}, true, {});
    return e == 0 ? kShellOk : kShellNoAssociation;
}

} // namespace

// Example: `"a b" c\"d` gives `a b` and `c"d`. Quotes group text and are dropped, and `\"` stands
// for a literal quote.
std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // Before a quote, 2n backslashes give n and the quote toggles quoting; 2n+1 give n
                // and a literal quote. Backslashes anywhere else are kept as they are.
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    // Two quotes inside quotes stand for one.
                    arg.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.push_back(line[i++]);
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// Always wraps the text in quotes. Example: `a\b"` becomes `"a\b\""`, since only backslashes
// before a quote are doubled.
std::string quoteArgument(std::string_view text) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes are doubled so they do not escape the closing quote: `a\` becomes
    // `"a\\"`.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::intptr_t shellExecute(std::string_view verb, std::string_view file,
                           std::string_view parameters, std::string_view directory, int) {
    // Only an empty verb or "open" is handled.
    if (!verb.empty() && verb != "open")
        return kShellNoAssociation;
    if (file.empty())
        return kShellFileNotFound;
    // Addresses skip every file check below.
    if (isAddress(file))
        return openWithDesktop(std::string(file));

    std::filesystem::path path{std::string(file)};
    if (path.is_relative() && !directory.empty())
        path = std::filesystem::path(std::string(directory)) / path;
    std::error_code ec;
    const std::filesystem::path folder = path.parent_path();
    // A missing parent folder is reported as PathNotFound, apart from a missing file.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        return kShellPathNotFound;

    // The help files are HTML pages: "X.hlp" stands for "X.html" beside it.
    if (hasExtension(path.filename().string(), ".hlp") && !std::filesystem::exists(path, ec)) {
        std::filesystem::path page = path;
        page.replace_extension(".html");
        if (std::filesystem::exists(page, ec))
            path = page;
    }

    // Our programs are named without the Windows extension.
    std::filesystem::path program = path;
    // Example: a missing "bin/tool.exe" is looked for as "bin/tool".
    if (hasExtension(path.filename().string(), ".exe") && !std::filesystem::exists(path, ec))
        program = folder / path.stem();
    if (!std::filesystem::exists(program, ec))
        return kShellFileNotFound;

    struct stat st {};
    const bool runnable = ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                          ::access(program.c_str(), X_OK) == 0;
    // An existing file that is not an executable regular file is opened with xdg-open, using
    // `path` and not the stripped program name.
    if (!runnable)
        return openWithDesktop(std::filesystem::absolute(path, ec).string());

    std::vector<std::string> args{std::filesystem::absolute(program, ec).string()};
    for (auto& a : splitCommandLine(parameters))
        args.push_back(std::move(a));
    // The program path is absolute and run with execve, so PATH is not searched. `directory`
    // becomes the working folder.
    const int e = spawnDetached(args, false, std::string(directory));
    if (e == 0)
        return kShellOk;
    // Any error other than ENOENT, from chdir or exec alike, maps to NoAssociation.
    if (e == ENOENT)
        return kShellFileNotFound;
    return kShellNoAssociation;
}

// Example: `"/opt/a b/x" -v` gives the program `/opt/a b/x` and the parameters ` -v`. Without a
// closing quote, the rest of the line is the program.
std::intptr_t runCommandLine(std::string_view line) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos)
        return kShellFileNotFound;
    // The program's name is taken as it stands: quotes group, nothing is escaped in it.
    std::size_t end;
    std::string_view program;
    if (line[i] == '"') {
        end = line.find('"', i + 1);
        program = line.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
        end = end == std::string_view::npos ? line.size() : end + 1;
    } else {
        end = std::min(line.find_first_of(" \t", i), line.size());
        program = line.substr(i, end - i);
    }
    // The parameters keep their leading blanks, which splitCommandLine skips.
    return shellExecute("open", program, line.substr(end));
}

} // namespace win
