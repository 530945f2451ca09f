// The password transformation: a project password becomes the archive passphrase by two-key
// triple DES under the build's password key.
#pragma once

#include "Platform/SecretText.h"
#include "Platform/Text.h"
#include "Shared/TarvoDES.h"

class TKPJ5EncryptUtils {
 public:
  TKPJ5EncryptUtils() = delete;

  // The passphrase of a project password: "" for "", otherwise the password's bytes enciphered
  // with EncryptString under PasswordKey (8 * (length / 8 + 1) bytes, zero bytes included).
  // Never fails.
  static TSecretText EncryptPassword(const TSecretText& password);

  // The 16 read-only key bytes fixed by the build setting TARVO_PASSWORD_KEY.
  static const TTripleDESKey& PasswordKey();
};
