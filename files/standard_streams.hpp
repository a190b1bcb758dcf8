#pragma once
// Whether what a program wrote to standard output or standard error
// arrived: a full disk or a closed pipe behind them must not pass as a
// finished run.
#include <cstdio>
#include <string>

namespace files {

// Flushes stream (stdout or stderr) and checks its error flag. False with a
// message naming it ("standard output: write failed (No space left on
// device)") when any write to it failed.
bool streamWritten(std::FILE* stream, std::string& error);

// Checks standard output, then standard error, the same way; for the end of
// a program. On a failure prints "PROGRAM: MESSAGE" on standard error (which
// may be the stream that failed) and returns false.
bool standardStreamsWritten(const char* program);

}  // namespace files
