// The cipher routines: two-key triple DES in ECB mode over streams and byte strings, with the
// system's final-block rule (byte 7 of the last plaintext block holds that block's data count).
#pragma once

#include "Platform/Exceptions.h"
#include "Platform/Streams.h"
#include "Platform/Text.h"
#include "Shared/TarvoDES.h"

// Error of the cipher routines: a source too short for its blocks, or a deciphered final block
// whose count byte is not 0 to 7 (wrong key or damaged data). Always an empty message; Damaged.
class ECipherException : public Exception {
 public:
  ECipherException();
  ~ECipherException() override;
};

// Enciphers (encrypt true) or deciphers `source` from its position, appending to `dest` at its
// position; the block count follows from the source's total size, so hand over a source at its
// start. Enciphering S bytes writes 8 * (S / 8 + 1) bytes; deciphering ignores the bytes after
// the last whole block. Raises ECipherException when a read comes up short or the final count
// byte exceeds 7; the blocks written before stay in `dest`. Builds the key schedules anew on
// every call and wipes them on return.
void EncryptStream(TStream& source, TStream& dest, const TTripleDESKey& key, bool encrypt);

// EncryptStream over the bytes of `text`; returns the bytes written. Raises as EncryptStream.
Text EncryptString(const Text& text, const TTripleDESKey& key, bool encrypt);
