// Writes its arguments as debug lines, so a test can see where they go.
#include "platform/win32/debugout.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) pvo::win32::OutputDebugString(std::string(argv[i]) + "\n");
    return 0;
}
