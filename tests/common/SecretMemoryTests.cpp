// Passwords and passphrases leave no copy in freed memory: while a test is armed, the global
// operator delete of this program looks in every block handed back for the first bytes of
// each secret, before the block goes. The program holds these tests only.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <vector>

#include "Common/KPJ5EncryptUtils.h"
#include "Common/KPJ5PasswordFrm.h"
#include "Interfaces/KPJ5HostIntf.h"
#include "Platform/SecretText.h"
#include "Tools/TarvoZip/TarvoZipOptions.h"
#include "Tools/UpdateTest/Compare/KPJ5BaseFileComparer.h"
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"

namespace {
// Inspect reads this many bytes from the start of each secret, so no secret may be shorter. The
// shortest used here has 20 bytes.
constexpr std::size_t kProbe = 16;  // the bytes of a secret looked for
// Atomic because operator delete can run on any thread of the program.
std::atomic<bool> gArmed{false};
std::atomic<int> gFound{0};
// Not owned. It points at the caller's vector and is read only while gArmed is set.
const std::vector<Text>* gSecrets = nullptr;

// Runs inside operator delete, so it must not allocate or free through new and delete itself: a
// delete here would enter the hook again.
void Inspect(void* block) {
  if (!block || !gArmed.load()) return;
  // The usable size can exceed the size asked for, so bytes left in the slack at the block's end
  // are searched as well.
  const std::size_t size = malloc_usable_size(block);
  for (const Text& secret : *gSecrets) {
    // Adds one for each secret found, so a block holding both a password and its passphrase counts
    // twice.
    if (memmem(block, size, secret.data(), kProbe)) ++gFound;
  }
}

// Runs `action` armed against `secrets` (made before, freed after) and returns how many freed
// blocks held one of them.
int CopiesLeftBy(const std::vector<Text>& secrets, const std::function<void()>& action) {
  // The list and the counter are set before arming, since any delete after that reads them.
  // Disarming comes before the return, so what the caller frees later is not searched.
  gSecrets = &secrets;
  gFound = 0;
  gArmed = true;
  action();
  gArmed = false;
  return gFound.load();
}

// A password of `length` bytes that appears nowhere else.
Text Secret(std::size_t length) {
  // The first piece, "Qz8#kp!Secret+0;", is exactly the 16 bytes that are looked for. The next
  // piece continues with 16 instead of 0, so the probe matches only at the start of a secret.
  // Growing this text frees blocks that hold the probe, so it must be built while the hook is
  // unarmed.
  Text secret;
  while (secret.size() < length)
    secret += "Qz8#kp!Secret+" + IntToStr(static_cast<std::int64_t>(secret.size())) + ";";
  secret.resize(length);
  return secret;
}
}  // namespace

// Replaced together with the deletes so that every block comes from malloc, which
// malloc_usable_size and free require. A request for zero bytes asks for one, because malloc(0)
// may return null without having failed.
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// The search has to come before free, after which the contents may no longer be read.
void operator delete(void* block) noexcept {
  Inspect(block);
  std::free(block);
}
// The size passed in is ignored, because Inspect asks the allocator for the whole usable block.
void operator delete(void* block, std::size_t) noexcept {
  Inspect(block);
  std::free(block);
}

// The types that carry passwords and passphrases hold them as secret texts.
static_assert(std::is_same_v<TKPJ5PasswordEvent, std::function<void(TSecretText&, const Text&, bool&)>>);
// These checks run at compile time and declval builds no object. Demanding a const reference means
// the getter hands out neither a plain text nor a copy.
static_assert(
    std::is_same_v<decltype(std::declval<TKPJ5BatchUpdateHelper&>().Password()), const TSecretText&>);
static_assert(
    std::is_same_v<decltype(std::declval<TKPJ5BaseFileComparer&>().Password()), const TSecretText&>);
static_assert(std::is_same_v<decltype(TOptions::Passphrase), TSecretText>);
static_assert(std::is_same_v<decltype(TKPJ5EncryptUtils::EncryptPassword(std::declval<const TSecretText&>())),
                             TSecretText>);
static_assert(std::is_same_v<decltype(std::declval<const TKPJ5PasswordForm&>().Password()), TSecretText>);
// Being callable with just a descriptor and a secret text shows that the function needs no form
// object, which is how the prompt test calls it.
static_assert(std::is_invocable_v<decltype(&TKPJ5PasswordForm::ReadPasswordFromTerminal), int, TSecretText&>);

// The control for the other tests: a plain copy freed while armed must count once, otherwise their
// zeros would prove nothing. A secret text of the same bytes must hand its block back without
// them.
TEST(SecretMemory, TheHookSeesACopyLeftBehind) {
  const std::vector<Text> secrets{Secret(64)};
  EXPECT_EQ(CopiesLeftBy(secrets, [&] { Text copy = secrets[0]; }), 1);
  EXPECT_EQ(CopiesLeftBy(secrets, [&] { TSecretText copy(secrets[0]); }), 0);
}

// Covers a line that is read piece by piece, where each growth of the buffer may abandon an older
// block with the start of the password in it.
TEST(SecretMemory, ThePromptLeavesNoCopyAsItsLineGrows) {
  // Long enough for the line to grow several times.
  for (const std::size_t length : {20, 300, 5000}) {
    SCOPED_TRACE(length);
    const std::vector<Text> secrets{Secret(length)};
    const Text typed = secrets[0] + "\n";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Nobody reads until this write returns, so the whole line must fit the pipe's capacity; a
    // much longer secret would block here.
    ASSERT_EQ(::write(ends[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::close(ends[1]);
    EXPECT_EQ(CopiesLeftBy(secrets,
                           [&] {
                             // Declared inside the action so that its destructor also runs while
                             // the hook is armed.
                             TSecretText password;
                             ASSERT_TRUE(TKPJ5PasswordForm::ReadPasswordFromTerminal(ends[0], password));
                             EXPECT_EQ(password.View(), secrets[0]);
                           }),
              0);
    ::close(ends[0]);
  }
}

// Looks for both sides of the transformation. The passphrases are longer than the passwords by
// their padding: 20 bytes give 24, 300 give 304, and 5000, a multiple of 8, give 5008.
TEST(SecretMemory, ThePassphraseLeavesNoCopy) {
  for (const std::size_t length : {20, 300, 5000}) {
    SCOPED_TRACE(length);
    const TSecretText password(Secret(length));
    // The plain copies to look for are made before arming and freed after it, so they do not count
    // themselves.
    const std::vector<Text> secrets{Text(password.View()),
                                    Text(TKPJ5EncryptUtils::EncryptPassword(password).View())};
    EXPECT_EQ(CopiesLeftBy(secrets,
                           [&] {
                             const TSecretText passphrase = TKPJ5EncryptUtils::EncryptPassword(password);
                             EXPECT_EQ(passphrase.View(), secrets[1]);
                           }),
              0);
  }
}

TEST(SecretMemory, TarvoZipsPassphraseOptionsLeaveNoCopy) {
  const Text secret = Secret(300);
  const Text hex = [&] {
    Text digits;
    for (const unsigned char c : secret) digits += IntToHex(c, 2);
    return digits;
  }();
  // Value is a reference, so secret and hex must outlive this array. Each option is tried both as
  // two arguments and joined to its value by an equals sign.
  const struct {
    const char* Option;
    const Text& Value;
    bool Joined;  // "--option=value"
  } cases[] = {{"--passphrase", secret, false},       {"--passphrase-hex", hex, false},
               {"--project-password", secret, false}, {"--passphrase", secret, true},
               {"--passphrase-hex", hex, true},       {"--project-password", secret, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Text(c.Option) + (c.Joined ? "=" : " "));
    // argv needs writable characters and only points into these two texts, so they must stay alive
    // and unchanged in size until the parse is over.
    Text option = c.Option;
    Text value = c.Value;
    if (c.Joined) value = option + "=" + value;
    // The parser gets four arguments in the joined form and five in the separate one, where the
    // option stands before its value.
    std::vector<char*> argv{const_cast<char*>("tarvozip"), const_cast<char*>("list")};
    if (!c.Joined) argv.push_back(option.data());
    argv.push_back(value.data());
    argv.push_back(const_cast<char*>("a.zip"));
    // Both the given text and the passphrase enciphered from it are looked for, whichever option
    // is being tried.
    const std::vector<Text> secrets{secret,
                                    Text(TKPJ5EncryptUtils::EncryptPassword(TSecretText(secret)).View())};
    EXPECT_EQ(CopiesLeftBy(secrets,
                           [&] {
                             // The options live inside the action, so the blocks they free when
                             // destroyed are searched too.
                             const TOptions options =
                                 ParseArguments(static_cast<int>(argv.size()), argv.data());
                             EXPECT_FALSE(options.Passphrase.Empty());
                           }),
              0);
  }
}
