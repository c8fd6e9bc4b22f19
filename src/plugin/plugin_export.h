#pragma once

// How the module exports its entry point: C linkage, and the one symbol the host can see. Every
// other symbol stays inside the module (hidden visibility by default; on Windows only what is
// marked dllexport is exported).

#ifdef _WIN32
#define TALLYWICK_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define TALLYWICK_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
