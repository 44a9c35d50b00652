// Reads what a console window shows, for the console tests. Runs under the
// same Windows runtime as the program it watches.
//
//   read_console watch NAME SECONDS   report NAME's console screen on every change
//   read_console end NAME             end every process called NAME (status 1)
//   read_console texts TITLE          the texts of the window titled TITLE
//
// texts writes the text of every control in the top-level window titled
// TITLE (a message box: its message, then its button), one per line, UTF-8;
// status 1 if there is no such window.
//
// watch finds the process whose executable is called NAME, attaches to its
// console and, until the process ends or SECONDS pass, writes to standard
// output, each time the screen or the cursor changes:
//
//   screen COLUMN ROW COUNT     the cursor, counted from 0, and COUNT rows:
//   |text of the row            one line each, UTF-8, trailing blanks dropped
//
// The rows reach from the top of the buffer to the last non-blank row or the
// cursor's row, whichever is lower. Once the process has ended, the screen
// it left is reported (if it changed), then the last line says how it
// ended: "ended" (the process is gone) or "deadline".
// <windows.h> must come first.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <string>
#include <vector>

namespace {

HANDLE g_out = INVALID_HANDLE_VALUE;

void Write(const std::string& text)
{
    DWORD written = 0;
    WriteFile(g_out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring Wide(const char* text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

// Process ids of every running process whose executable is called `name`.
std::vector<DWORD> FindProcesses(const std::wstring& name)
{
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (lstrcmpiW(entry.szExeFile, name.c_str()) == 0) {
            found.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return found;
}

// The attached console's screen in the format above; empty if it cannot be
// read (yet).
std::string ReadScreen()
{
    HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        return {};
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::vector<std::string> rows;
    bool readable = GetConsoleScreenBufferInfo(screen, &info) != FALSE;
    for (SHORT row = 0; readable && row < info.dwSize.Y; ++row) {
        std::wstring text(static_cast<size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        readable = ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()),
                                               COORD{0, row}, &got) != FALSE;
        text.resize(got);
        text.erase(text.find_last_not_of(L' ') + 1);
        rows.push_back(Utf8(text));
    }
    CloseHandle(screen);
    if (!readable) {
        return {};
    }
    size_t count = static_cast<size_t>(info.dwCursorPosition.Y) + 1;
    for (size_t row = count; row < rows.size(); ++row) {
        if (!rows[row].empty()) {
            count = row + 1;
        }
    }
    std::string report = "screen " + std::to_string(info.dwCursorPosition.X) + " " +
                         std::to_string(info.dwCursorPosition.Y) + " " + std::to_string(count) +
                         "\n";
    for (size_t row = 0; row < count && row < rows.size(); ++row) {
        report += "|" + rows[row] + "\n";
    }
    return report;
}

int Watch(const std::wstring& name, DWORD seconds)
{
    const ULONGLONG deadline = GetTickCount64() + 1000ULL * seconds;
    constexpr DWORD kPollMs = 20;
    HANDLE process = nullptr;
    std::string last;
    // Right after the process appears its console may not exist yet, so
    // finding, attaching and reading are all retried until the deadline.
    while (GetTickCount64() < deadline) {
        if (process == nullptr) {
            const std::vector<DWORD> ids = FindProcesses(name);
            if (ids.size() == 1) {
                process = OpenProcess(SYNCHRONIZE, FALSE, ids[0]);
                if (process != nullptr && AttachConsole(ids[0]) == FALSE) {
                    CloseHandle(process);
                    process = nullptr;
                }
            }
        }
        if (process != nullptr) {
            const std::string screen = ReadScreen();
            if (!screen.empty() && screen != last) {
                Write(screen);
                last = screen;
            }
            if (WaitForSingleObject(process, kPollMs) == WAIT_OBJECT_0) {
                // Attached, this helper keeps the console alive: one last
                // look shows what the process left on it as it ended. Then
                // detach at once, or the window would stay.
                const std::string final_screen = ReadScreen();
                if (!final_screen.empty() && final_screen != last) {
                    Write(final_screen);
                }
                FreeConsole();
                CloseHandle(process);
                Write("ended\n");
                return 0;
            }
        } else {
            Sleep(kPollMs);
        }
    }
    FreeConsole();
    Write("deadline\n");
    return 1;
}

int End(const std::wstring& name)
{
    for (const DWORD id : FindProcesses(name)) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (process != nullptr) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
    }
    return 0;
}

BOOL CALLBACK WriteText(HWND control, LPARAM /*unused*/)
{
    std::wstring text(4096, L'\0');
    DWORD_PTR length = 0;
    // WM_GETTEXT, unlike GetWindowText, reads controls of other processes.
    if (SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                            SMTO_ABORTIFHUNG, 5000, &length) != 0) {
        text.resize(length);
        Write(Utf8(text) + "\n");
    }
    return TRUE;
}

int Texts(const std::wstring& title)
{
    HWND window = FindWindowW(nullptr, title.c_str());
    if (window == nullptr) {
        return 1;
    }
    EnumChildWindows(window, WriteText, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Kept before any console is attached: the test runner reads this pipe.
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    // A process can attach to another console only if it has none itself.
    FreeConsole();

    const std::string action = argc > 1 ? argv[1] : "";
    if (action == "watch" && argc == 4) {
        return Watch(Wide(argv[2]), static_cast<DWORD>(std::stoul(argv[3])));
    }
    if (action == "end" && argc == 3) {
        return End(Wide(argv[2]));
    }
    if (action == "texts" && argc == 3) {
        return Texts(Wide(argv[2]));
    }
    Write("usage: read_console watch NAME SECONDS | end NAME | texts TITLE\n");
    return 2;
}
