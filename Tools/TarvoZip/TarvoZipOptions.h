// The command line of tarvozip: its commands and options, the help text, and the table the
// help, the man page and the completion are written from.
#pragma once

#include <vector>

#include "Platform/SecretText.h"
#include "Platform/Text.h"
#include "Shared/TarvoCommandLine.h"
#include "Shared/TarvoZipFile.h"

// A command line that cannot be run; the message names what is wrong and points to --help,
// the whole answer after "tarvozip: ".
struct TUsageError {
  Text Message;
};

struct TOptions {
  enum class TAction { Run, Help, Version } Action = TAction::Run;
  Text Command;  // list, test, extract or create
  bool HasPassphrase = false;
  TSecretText Passphrase;
  Text Mask;
  int Level = -1;
  bool HasComment = false;
  Text Comment;
  Text PrefixFile;
  bool HasInflateLimit = false;
  TZipInflateLimit InflateLimit;
  std::vector<Text> Arguments;
};

// Reads the arguments after the program name; raises TUsageError.
TOptions ParseArguments(int argc, char** argv);
// The syntax lines and what each command and option does (--help, on standard output).
Text HelpText();
// "tarvozip VERSION".
Text VersionText();
// The program's table.
const TProgramDef& TarvoZipProgram();
