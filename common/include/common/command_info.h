// The answers every command gives to --help and --version (the man pages
// list the same options); command_line.h reads whole command lines.
#pragma once

namespace lorvik {

// When the only argument is --help or --version, prints `usage` or the
// command's name with the package version on standard output and returns
// true: the command then ends with status 0.
bool AnswerInfoOption(int argc, char** argv, const char* name, const char* usage);

// "<name> (Lorvik) <version>" on standard output.
void PrintVersion(const char* name);

}  // namespace lorvik
