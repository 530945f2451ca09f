// A password file: the passwords of protected projects for runs nobody attends. Each line is
// PATTERN<TAB>PASSWORD; the pattern is a glob (KPJ5PathGlob.h: "*", "?", "[...]"; "*" also
// crosses folders; case counts) matched against the project's path relative to the project
// folder, and the first line that matches gives the password. Blank lines and lines beginning
// with "#" are passed over. The file's content has a keyed fingerprint, which tells whether two
// runs had the same passwords without telling them.
#pragma once

#include <vector>

#include "Platform/SecretText.h"
#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5PathGlob.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"

class TKPJ5PasswordFile : public IKPJ5PasswordsPrint {
 public:
  // No passwords: every project falls through to the prompt.
  TKPJ5PasswordFile() = default;
  // Reads the file. Raises Exception naming the file when it cannot be read, is not a
  // regular file owned by this user, can be read or written by the group or others, or has
  // a line without a TAB or with an empty pattern or a NUL byte in it (the line's number, never
  // its content).
  explicit TKPJ5PasswordFile(const Text& fileName);

  // The password of the first line whose pattern matches `relativePath`; false, leaving
  // `password`, when none does.
  bool Find(const Text& relativePath, TSecretText& password) const;
  int Count() const { return static_cast<int>(FEntries.size()); }
  const Text& FileName() const override { return FFileName; }

  // Parses the file's content (the checks on the file itself are the constructor's); the
  // content is the one Fingerprint tells of.
  void Parse(std::string_view content, const Text& fileName);

  // The content's fingerprint, 64 hexadecimal digits: HMAC-SHA256 of the bytes under the key
  // HMAC-SHA256(password key, "kpj5-password-file" NUL `salt`), the password key being the
  // build's (docs/password-key.md). Equal for equal contents and salts.
  Text Fingerprint(std::string_view salt) const override;

 private:
  struct TEntry {
    TKPJ5PathGlob Pattern;
    TSecretText Password;
  };
  std::vector<TEntry> FEntries;
  Text FFileName;
  TSecretText FContent;
};
