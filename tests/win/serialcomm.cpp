// Plays the system's part for the Windows window tests: lists a port under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM the way the serial driver does, making
// the key (volatile, as the system makes it) when no port was ever there.
// `reg add` cannot: its keys are not volatile, and a volatile parent takes
// only volatile children.
//   quillet-serialcomm NAME DATA     e.g. \Device\QuilletUsb0 COM5
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillet-serialcomm NAME DATA\n");
        return 2;
    }
    HKEY key = nullptr;
    LSTATUS r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (r == ERROR_SUCCESS) {
        r = RegSetValueExA(key, argv[1], 0, REG_SZ, reinterpret_cast<const BYTE*>(argv[2]),
                           static_cast<DWORD>(std::strlen(argv[2]) + 1));
        RegCloseKey(key);
    }
    if (r != ERROR_SUCCESS) {
        std::fprintf(stderr, "quillet-serialcomm: error %ld\n", static_cast<long>(r));
        return 1;
    }
    return 0;
}
