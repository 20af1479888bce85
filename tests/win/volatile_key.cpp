// Plays a normal user's rights for the Windows window tests. Under Wine every
// program may write the machine-wide part of the registry; a volatile key
// takes only volatile children, so below it no lasting key can be made, as a
// normal user cannot under HKEY_LOCAL_MACHINE\SOFTWARE on Windows.
// `reg add` cannot make volatile keys.
//   quillet-volatile-key PATH      e.g. SOFTWARE\Torvane (under HKEY_LOCAL_MACHINE)
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillet-volatile-key PATH\n");
        return 2;
    }
    HKEY key = nullptr;
    DWORD disposition = 0;
    const LSTATUS r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[1], 0, nullptr, REG_OPTION_VOLATILE,
                                      KEY_READ, nullptr, &key, &disposition);
    if (r != ERROR_SUCCESS) {
        std::fprintf(stderr, "quillet-volatile-key: error %ld\n", static_cast<long>(r));
        return 1;
    }
    RegCloseKey(key);
    if (disposition != REG_CREATED_NEW_KEY) {
        std::fprintf(stderr, "quillet-volatile-key: %s was there already\n", argv[1]);
        return 1;
    }
    return 0;
}
