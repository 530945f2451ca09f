// The command line of tarvozip: its commands and options, the usage and help texts.
#pragma once

#include <vector>

#include "Platform/SecretText.h"
#include "Platform/Text.h"
#include "Shared/TarvoZipFile.h"

// A command line that cannot be run; the message names what is wrong ("" for none given).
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
// The syntax lines (after an error, on standard error).
extern const char kUsage[];
// The syntax lines and what each command and option does (--help, on standard output).
Text HelpText();
// "tarvozip VERSION".
Text VersionText();
