#pragma once
// Marks the public symbols of the project's shared libraries; everything else is hidden.
#define PVO_EXPORT __attribute__((visibility("default")))
