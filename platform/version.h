#pragma once
// The project's version, which pvo_program() (cmake/pvo.cmake) gives every program as
// PVO_VERSION; platform/cli.h prints it for --version as "<program> <version>".

#ifndef PVO_VERSION
#error "PVO_VERSION is defined for programs declared with pvo_program()"
#endif
