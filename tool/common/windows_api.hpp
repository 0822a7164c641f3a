// The Windows API without the min/max macros and the rarely used headers;
// the one place the tool includes <windows.h> from.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
