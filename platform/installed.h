#pragma once
// What an installed program finds of its own copy: the data under share/pvo (samples,
// orvik.dtd). pvo_program() (cmake/install.cmake) gives every program PVO_INSTALLED_DATA,
// the way from bin/ to share/pvo, so that a moved prefix keeps working.

#include <filesystem>
#include <string>
#include <system_error>

#ifndef PVO_INSTALLED_DATA
#error "PVO_INSTALLED_DATA is defined for programs declared with pvo_program()"
#endif

namespace pvo::installed {

// share/pvo/<part> beside the running program, or empty when it is not there (a program run
// from the build tree, or a copy that lost the part).
inline std::filesystem::path data(const std::string& part) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::filesystem::path path = (self.parent_path() / PVO_INSTALLED_DATA / part).lexically_normal();
    return std::filesystem::exists(path, ec) ? path : std::filesystem::path();
}

}  // namespace pvo::installed
