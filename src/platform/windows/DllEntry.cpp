// The DLL's entry point. Loading the library runs the C and C++ run time's
// start-up and nothing of ours: every reason (process or thread attach or
// detach) succeeds and does nothing else.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
