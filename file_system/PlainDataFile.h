#pragma once
// ResFOpen for a file that is only ever a plain file (never looked for in an
// archive): the same checks (a regular file within the size bound whose links
// stay in the game folder, opened without waiting on a pipe), the same error
// row for a file that is there but cannot be used, nothing logged for one that
// is absent. The caller closes the stream with fclose.
#include <cstdio>

FILE* ResFOpenPlain(const char* path);
