// carvelo_probe.exe: the Windows-side eyes of the whole-program tests. A Linux
// process cannot see Wine's windows, so the test harness (tests/e2e/carvelo_app.py)
// runs this console program in the same Wine prefix and talks to it over its
// standard input and output: one command per line, fields separated by TABs, and
// one line of JSON per answer. Numbers may be decimal or 0x hexadecimal.
//
//   windows                          every top-level window: hwnd, pid, title, class,
//                                    visible, iconic, enabled, owner, style, rect; the
//                                    foreground window and the desktop's rectangle
//   children  HWND                   the child windows: hwnd, id, class, text,
//                                    visible, style, rect (screen)
//   client    HWND                   the client area's screen origin and size
//   text      HWND                   the window's text (WM_GETTEXT)
//   listview  HWND                   a list view's rows (every column's text), the
//                                    rows that are focused and selected, and the
//                                    columns' widths
//   elements  FOLDER SECTION W H     the skin elements (id and hit rectangle in
//                                    client coordinates) that the section of
//                                    FOLDER\Skin\skin.ini gives a W x H client area
//   post      HWND MSG WPARAM LPARAM posts a message
//   front                            opens a plain window of the probe in front of
//                                    the others (another program coming forward)
//   activate  HWND                   asks for a top-level window to be the foreground
//                                    window, unless it is; answers the foreground
//                                    window after it and the window's X11 window (0
//                                    when none)
//   at        X Y                    the window at a screen point and its top-level
//                                    window
//   xwindow   HWND                   the X11 window of a top-level window (0 when none)
//   regset    HIVE KEY NAME VALUE [TYPE]
//                                    writes a value (HIVE: HKLM or HKCU) of a TYPE
//                                    (a name such as REG_DWORD, or a number): the text
//                                    VALUE for REG_SZ (without TYPE) and REG_EXPAND_SZ,
//                                    the number VALUE for REG_DWORD, and for any other
//                                    type the bytes VALUE gives in hex digits
//   regget    HIVE KEY NAME          reads a value: "value" is its text when it is a
//                                    REG_SZ (else null), "type" its type's name (null
//                                    when missing) and "data" its text (REG_SZ,
//                                    REG_EXPAND_SZ), number (REG_DWORD) or bytes in hex
//   regdel    HIVE KEY               deletes a key with everything under it
//   hold      PATH                   opens a file and shares it with no one until
//                                    release (another program holding it)
//   release   [PATH]                 closes the file held as PATH, or every file held
//   exit                             ends the probe
//
// Run as "carvelo_probe.exe --desktop" it instead keeps the session's desktop in use
// until the Wine session ends: it writes "ready" once the desktop is up.
// Every answer is an object; a failed command answers {"error": "..."}.
#include "Skin/Skin.h"

#include <windows.h>
#include <commctrl.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

// ---- JSON output ----

std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c >= 0x7F) {
            // Texts are code page 1252: each byte becomes the character of the same number.
            char sz[8];
            snprintf(sz, sizeof(sz), "\\u%04x", c);
            out += sz;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

std::string Num(long long n)
{
    return std::to_string(n);
}

std::string Handle(HWND h)
{
    return Num((long long)(INT_PTR)h);
}

std::string Bool(bool b)
{
    return b ? "true" : "false";
}

std::string Rect(const RECT& rc)
{
    return "[" + Num(rc.left) + "," + Num(rc.top) + "," + Num(rc.right) + "," + Num(rc.bottom) + "]";
}

std::string Error(const std::string& what)
{
    return "{\"error\":" + Quote(what) + "}";
}

long long Number(const std::string& s)
{
    return strtoll(s.c_str(), nullptr, 0);
}

HWND ToHwnd(const std::string& s)
{
    return (HWND)(INT_PTR)Number(s);
}

std::string WindowText(HWND h)
{
    char buf[4096] = "";
    DWORD_PTR n = 0;
    // A hung window must not hang the probe.
    if (!SendMessageTimeoutA(h, WM_GETTEXT, sizeof(buf), (LPARAM)buf, SMTO_ABORTIFHUNG, 2000, &n))
        return "";
    return buf;
}

std::string ClassOf(HWND h)
{
    char sz[256] = "";
    GetClassNameA(h, sz, sizeof(sz));
    return sz;
}

// ---- windows ----

BOOL CALLBACK CollectWindow(HWND h, LPARAM lParam)
{
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(h);
    return TRUE;
}

std::string Windows()
{
    std::vector<HWND> all;
    EnumWindows(CollectWindow, (LPARAM)&all);
    RECT rcDesktop;
    GetWindowRect(GetDesktopWindow(), &rcDesktop);
    std::string out =
        "{\"foreground\":" + Handle(GetForegroundWindow()) + ",\"desktop\":" + Rect(rcDesktop) + ",\"windows\":[";
    bool bFirst = true;
    for (HWND h : all) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        RECT rc;
        GetWindowRect(h, &rc);
        char title[512] = "";
        GetWindowTextA(h, title, sizeof(title));
        out += bFirst ? "" : ",";
        bFirst = false;
        out += "{\"hwnd\":" + Handle(h) + ",\"pid\":" + Num(pid) + ",\"title\":" + Quote(title) +
               ",\"class\":" + Quote(ClassOf(h)) + ",\"visible\":" + Bool(IsWindowVisible(h)) +
               ",\"iconic\":" + Bool(IsIconic(h)) + ",\"enabled\":" + Bool(IsWindowEnabled(h)) +
               ",\"owner\":" + Handle(GetWindow(h, GW_OWNER)) +
               ",\"style\":" + Num((long long)(DWORD)GetWindowLongPtrA(h, GWL_STYLE)) + ",\"rect\":" + Rect(rc) + "}";
    }
    return out + "]}";
}

BOOL CALLBACK CollectChild(HWND h, LPARAM lParam)
{
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(h);
    return TRUE;
}

std::string Children(HWND hParent)
{
    if (!IsWindow(hParent))
        return Error("no such window");
    std::vector<HWND> all;
    EnumChildWindows(hParent, CollectChild, (LPARAM)&all);
    std::string out = "{\"children\":[";
    bool bFirst = true;
    for (HWND h : all) {
        RECT rc;
        GetWindowRect(h, &rc);
        out += bFirst ? "" : ",";
        bFirst = false;
        out += "{\"hwnd\":" + Handle(h) + ",\"parent\":" + Handle(GetParent(h)) + ",\"id\":" + Num(GetDlgCtrlID(h)) +
               ",\"class\":" + Quote(ClassOf(h)) + ",\"text\":" + Quote(WindowText(h)) +
               ",\"visible\":" + Bool(IsWindowVisible(h)) +
               ",\"style\":" + Num((long long)(DWORD)GetWindowLongPtrA(h, GWL_STYLE)) + ",\"rect\":" + Rect(rc) + "}";
    }
    return out + "]}";
}

std::string Client(HWND h)
{
    RECT rc;
    POINT pt = {0, 0};
    if (!GetClientRect(h, &rc) || !ClientToScreen(h, &pt))
        return Error("no such window");
    return "{\"x\":" + Num(pt.x) + ",\"y\":" + Num(pt.y) + ",\"width\":" + Num(rc.right) +
           ",\"height\":" + Num(rc.bottom) + "}";
}

// ---- list view of another process ----

// A block of memory in another process.
class CRemoteBlock
{
public:
    CRemoteBlock(HANDLE hProcess, SIZE_T nSize)
        : m_hProcess(hProcess), m_p(VirtualAllocEx(hProcess, nullptr, nSize, MEM_COMMIT, PAGE_READWRITE))
    {
    }
    ~CRemoteBlock()
    {
        if (m_p)
            VirtualFreeEx(m_hProcess, m_p, 0, MEM_RELEASE);
    }
    char* Get() const { return (char*)m_p; }

private:
    HANDLE m_hProcess;
    void* m_p;
};

std::string ListView(HWND hList)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hList, &pid);
    HANDLE hProcess = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!hProcess)
        return Error("cannot open the list's process");
    const int TEXT_SIZE = 1024;
    CRemoteBlock block(hProcess, sizeof(LVITEMA) + TEXT_SIZE);
    if (!block.Get()) {
        CloseHandle(hProcess);
        return Error("cannot reach the list's process");
    }
    int nRows = (int)SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0);
    HWND hHeader = (HWND)SendMessageA(hList, LVM_GETHEADER, 0, 0);
    int nCols = hHeader ? (int)SendMessageA(hHeader, HDM_GETITEMCOUNT, 0, 0) : 0;
    if (nCols < 1)
        nCols = 1;
    std::string out = "{\"columns\":" + Num(nCols) + ",\"rows\":[";
    std::string focused = "null", selected;
    for (int r = 0; r < nRows; r++) {
        out += r ? ",[" : "[";
        for (int c = 0; c < nCols; c++) {
            LVITEMA item = {};
            item.iSubItem = c;
            item.pszText = block.Get() + sizeof(LVITEMA);
            item.cchTextMax = TEXT_SIZE;
            SIZE_T n = 0;
            char text[TEXT_SIZE] = "";
            if (WriteProcessMemory(hProcess, block.Get(), &item, sizeof(item), &n) &&
                SendMessageA(hList, LVM_GETITEMTEXTA, (WPARAM)r, (LPARAM)block.Get()) >= 0)
                ReadProcessMemory(hProcess, block.Get() + sizeof(LVITEMA), text, TEXT_SIZE - 1, &n);
            text[TEXT_SIZE - 1] = '\0';
            out += (c ? "," : "") + Quote(text);
        }
        out += "]";
        UINT state = (UINT)SendMessageA(hList, LVM_GETITEMSTATE, (WPARAM)r, LVIS_FOCUSED | LVIS_SELECTED);
        if (state & LVIS_FOCUSED)
            focused = Num(r);
        if (state & LVIS_SELECTED)
            selected += (selected.empty() ? "" : ",") + Num(r);
    }
    CloseHandle(hProcess);
    std::string widths;
    for (int c = 0; c < nCols; c++)
        widths += (c ? "," : "") + Num((long long)SendMessageA(hList, LVM_GETCOLUMNWIDTH, (WPARAM)c, 0));
    return out + "],\"focused\":" + focused + ",\"selected\":[" + selected + "],\"widths\":[" + widths + "]}";
}

// ---- skin elements ----

// Lets the probe walk the elements.
class CProbeSkin : public CSkin
{
public:
    CSkinElement* Head() { return m_elements.GetHead(); }
};

std::string Elements(const std::string& folder, const std::string& section, int nWidth, int nHeight)
{
    char szOld[MAX_PATH];
    GetCurrentDirectoryA(sizeof(szOld), szOld);
    if (!SetCurrentDirectoryA(folder.c_str()))
        return Error("no such folder");
    // A window of the client's size with no frame at the screen's origin: its window
    // rectangle is its client rectangle, which the skin takes as its size.
    HWND hWnd = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP, 0, 0, nWidth, nHeight, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    std::string out;
    {
        CProbeSkin skin;
        if (skin.Attach(hWnd, WM_APP) && skin.LoadSection("Skin/skin.ini", section.c_str())) {
            HDC hDC = GetDC(hWnd);
            skin.Render(hDC);
            ReleaseDC(hWnd, hDC);
            out = "{\"elements\":[";
            bool bFirst = true;
            for (CSkinElement* p = skin.Head(); p; p = p->GetNext()) {
                if (p->GetId() == 0)
                    continue;
                out += bFirst ? "" : ",";
                bFirst = false;
                out += "{\"id\":" + Num(p->GetId()) + ",\"rect\":" + Rect(p->GetHitRect()) + "}";
            }
            out += "]}";
        } else {
            out = Error("cannot load the section");
        }
        skin.Detach();
    }
    DestroyWindow(hWnd);
    SetCurrentDirectoryA(szOld);
    return out;
}

// ---- a window in front ----

HWND g_hFront;

std::string Front()
{
    if (!g_hFront) {
        g_hFront = CreateWindowExA(0, "STATIC", "Carvelo probe", WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 40, 320, 200,
                                   nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    if (!g_hFront)
        return Error("cannot open a window");
    ShowWindow(g_hFront, SW_SHOWNORMAL);
    SetForegroundWindow(g_hFront);
    BringWindowToTop(g_hFront);
    return "{\"hwnd\":" + Handle(g_hFront) + "}";
}

// ---- the window that takes keys and clicks ----

// Wine keeps the X11 window of a top-level window in this property.
UINT_PTR XWindowOf(HWND h)
{
    return (UINT_PTR)GetPropA(h, "__wine_x11_whole_window");
}

std::string Activate(HWND h)
{
    if (!IsWindow(h))
        return Error("no such window");
    if (GetForegroundWindow() != h)
        SetForegroundWindow(h);
    return "{\"foreground\":" + Handle(GetForegroundWindow()) + ",\"xwindow\":" + Num((long long)XWindowOf(h)) + "}";
}

std::string At(int x, int y)
{
    HWND h = WindowFromPoint(POINT{x, y});
    return "{\"hwnd\":" + Handle(h) + ",\"root\":" + Handle(h ? GetAncestor(h, GA_ROOT) : nullptr) + "}";
}

// ---- registry ----

bool Hive(const std::string& s, HKEY* phKey)
{
    if (s == "HKLM")
        *phKey = HKEY_LOCAL_MACHINE;
    else if (s == "HKCU")
        *phKey = HKEY_CURRENT_USER;
    else
        return false;
    return true;
}

const struct {
    const char* pszName;
    DWORD dwType;
} kRegTypes[] = {{"REG_NONE", REG_NONE},     {"REG_SZ", REG_SZ},       {"REG_EXPAND_SZ", REG_EXPAND_SZ},
                 {"REG_BINARY", REG_BINARY}, {"REG_DWORD", REG_DWORD}, {"REG_MULTI_SZ", REG_MULTI_SZ},
                 {"REG_QWORD", REG_QWORD}};

bool RegType(const std::string& s, DWORD* pdwType)
{
    for (const auto& t : kRegTypes) {
        if (s == t.pszName) {
            *pdwType = t.dwType;
            return true;
        }
    }
    char* pszEnd = nullptr;
    *pdwType = (DWORD)strtoul(s.c_str(), &pszEnd, 0);
    return !s.empty() && *pszEnd == '\0';
}

std::string RegTypeName(DWORD dwType)
{
    for (const auto& t : kRegTypes)
        if (dwType == t.dwType)
            return t.pszName;
    return Num(dwType);
}

bool FromHex(const std::string& hex, std::vector<BYTE>& data)
{
    if (hex.size() % 2)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        char* pszEnd = nullptr;
        const std::string digits = hex.substr(i, 2);
        data.push_back((BYTE)strtoul(digits.c_str(), &pszEnd, 16));
        if (*pszEnd != '\0')
            return false;
    }
    return true;
}

std::string ToHex(const BYTE* p, size_t n)
{
    std::string hex;
    for (size_t i = 0; i < n; i++) {
        char sz[3];
        snprintf(sz, sizeof(sz), "%02x", p[i]);
        hex += sz;
    }
    return hex;
}

std::string RegSet(HKEY hRoot, const std::string& key, const std::string& name, const std::string& value, DWORD dwType)
{
    std::vector<BYTE> data;
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ) {
        data.assign(value.begin(), value.end());
        data.push_back(0);
    } else if (dwType == REG_DWORD) {
        const DWORD dw = (DWORD)Number(value);
        data.assign((const BYTE*)&dw, (const BYTE*)&dw + sizeof(dw));
    } else if (!FromHex(value, data)) {
        return Error("the data is not in hex digits");
    }
    HKEY hKey;
    if (RegCreateKeyExA(hRoot, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        return Error("cannot create the key");
    LONG r = RegSetValueExA(hKey, name.c_str(), 0, dwType, data.data(), (DWORD)data.size());
    RegCloseKey(hKey);
    return r == ERROR_SUCCESS ? "{\"ok\":true}" : Error("cannot write the value");
}

std::string RegGet(HKEY hRoot, const std::string& key, const std::string& name)
{
    const std::string missing = "{\"value\":null,\"type\":null,\"data\":null}";
    HKEY hKey;
    if (RegOpenKeyExA(hRoot, key.c_str(), 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return missing;
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueExA(hKey, name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size + 1);
    if (r == ERROR_SUCCESS)
        r = RegQueryValueExA(hKey, name.c_str(), nullptr, &type, data.data(), &size);
    RegCloseKey(hKey);
    if (r != ERROR_SUCCESS)
        return missing;
    std::string value = "null", shown;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        data[size] = 0;
        shown = Quote((const char*)data.data());
        if (type == REG_SZ)
            value = shown;
    } else if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD dw;
        memcpy(&dw, data.data(), sizeof(dw));
        shown = Num(dw);
    } else {
        shown = Quote(ToHex(data.data(), size));
    }
    return "{\"value\":" + value + ",\"type\":" + Quote(RegTypeName(type)) + ",\"data\":" + shown + "}";
}

std::string RegDel(HKEY hRoot, const std::string& key)
{
    LONG r = RegDeleteTreeA(hRoot, key.c_str());
    if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND)
        r = RegDeleteKeyA(hRoot, key.c_str());
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND ? "{\"ok\":true}" : Error("cannot delete the key");
}

// ---- files ----

struct HeldFile {
    std::string path;
    HANDLE handle;
};
std::vector<HeldFile> g_held;

std::string Hold(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Error("cannot open the file");
    g_held.push_back({path, h});
    return "{\"ok\":true}";
}

// The file held as path (every file when path is empty).
std::string Release(const std::string& path)
{
    bool bFound = false;
    for (auto it = g_held.begin(); it != g_held.end();) {
        if (path.empty() || it->path == path) {
            CloseHandle(it->handle);
            it = g_held.erase(it);
            bFound = true;
        } else {
            ++it;
        }
    }
    return bFound || path.empty() ? "{\"ok\":true}" : Error("no such file held");
}

// ---- commands ----

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::string Run(const std::vector<std::string>& f)
{
    const std::string& cmd = f[0];
    size_t n = f.size() - 1;
    HKEY hRoot;
    if (cmd == "windows")
        return Windows();
    if (cmd == "children" && n == 1)
        return Children(ToHwnd(f[1]));
    if (cmd == "client" && n == 1)
        return Client(ToHwnd(f[1]));
    if (cmd == "text" && n == 1)
        return IsWindow(ToHwnd(f[1])) ? "{\"text\":" + Quote(WindowText(ToHwnd(f[1]))) + "}" : Error("no such window");
    if (cmd == "listview" && n == 1)
        return IsWindow(ToHwnd(f[1])) ? ListView(ToHwnd(f[1])) : Error("no such window");
    if (cmd == "elements" && n == 4)
        return Elements(f[1], f[2], (int)Number(f[3]), (int)Number(f[4]));
    if (cmd == "post" && n == 4)
        return PostMessageA(ToHwnd(f[1]), (UINT)Number(f[2]), (WPARAM)Number(f[3]), (LPARAM)Number(f[4]))
                   ? "{\"ok\":true}"
                   : Error("cannot post");
    if (cmd == "front")
        return Front();
    if (cmd == "activate" && n == 1)
        return Activate(ToHwnd(f[1]));
    if (cmd == "xwindow" && n == 1)
        return IsWindow(ToHwnd(f[1])) ? "{\"xwindow\":" + Num((long long)XWindowOf(ToHwnd(f[1]))) + "}"
                                      : Error("no such window");
    if (cmd == "at" && n == 2)
        return At((int)Number(f[1]), (int)Number(f[2]));
    DWORD dwType = REG_SZ;
    if (cmd == "regset" && (n == 4 || (n == 5 && RegType(f[5], &dwType))) && Hive(f[1], &hRoot))
        return RegSet(hRoot, f[2], f[3], f[4], dwType);
    if (cmd == "regget" && n == 3 && Hive(f[1], &hRoot))
        return RegGet(hRoot, f[2], f[3]);
    if (cmd == "regdel" && n == 2 && Hive(f[1], &hRoot))
        return RegDel(hRoot, f[2]);
    if (cmd == "hold" && n == 1)
        return Hold(f[1]);
    if (cmd == "release" && n <= 1)
        return Release(n == 1 ? f[1] : std::string());
    return Error("unknown command or wrong arguments: " + cmd);
}

} // namespace

int main(int argc, char** argv)
{
    // Wine ends its desktop process once no program uses the desktop, and starts it again for the next one,
    // which then holds that program's output open for as long as it runs.
    if (argc == 2 && strcmp(argv[1], "--desktop") == 0) {
        GetDesktopWindow();
        puts("ready");
        fflush(stdout);
        Sleep(INFINITE);
        return 0;
    }
    InitCommonControls();
    char line[8192];
    while (fgets(line, sizeof(line), stdin)) {
        size_t len = strlen(line);
        while (len && (line[len - 1] == '\n' || line[len - 1] == '\r'))
            line[--len] = '\0';
        std::vector<std::string> fields = Split(line);
        if (fields[0] == "exit")
            break;
        std::string answer = Run(fields);
        // The probe's own window answers its messages between commands.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        fputs(answer.c_str(), stdout);
        fputc('\n', stdout);
        fflush(stdout);
    }
    if (ferror(stdin)) {
        fprintf(stderr, "probe: reading the next command failed (errno %d, error %lu)\n", errno, GetLastError());
        return 2;
    }
    return 0;
}
