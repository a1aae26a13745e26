// What libnarvo exports. Its objects are compiled with hidden visibility, so a symbol is part of
// the library's ABI only when a public header declares it between NARVO_PUBLIC_BEGIN and
// NARVO_PUBLIC_END. Internal headers never use these: their names stay inside the library, free
// to change, and cannot clash with a program's own.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define NARVO_PUBLIC_BEGIN _Pragma("GCC visibility push(default)")
#define NARVO_PUBLIC_END _Pragma("GCC visibility pop")
#else
#define NARVO_PUBLIC_BEGIN
#define NARVO_PUBLIC_END
#endif
