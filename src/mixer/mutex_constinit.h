#pragma once

// Whether an object that holds a std::mutex can be constant-initialised. libstdc++ on glibc
// builds std::mutex in a constant expression; MinGW's libstdc++ runs an init function instead.
// There the process-wide poller is initialised when the module loads, which still comes before
// the host can call the module's entry point.

#ifdef __MINGW32__
#define TALLYWICK_MUTEX_CONSTEXPR
#define TALLYWICK_MUTEX_CONSTINIT
#else
#define TALLYWICK_MUTEX_CONSTEXPR constexpr
#define TALLYWICK_MUTEX_CONSTINIT constinit
#endif
