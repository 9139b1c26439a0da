/*
 * Makes, stores, loads and uses Ed25519 keys through OpenSSL. GenerateKeyPair creates a key in
 * memory and writes its private half as PEM and its public half as hex. SigningKey::Load reads
 * such a PEM file back and owns the key that public_key and Sign then use, so it must succeed
 * before either is called. The small deleter types free the OpenSSL objects on each way out.
 */
#include "publish/signing_key.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "publish/regular_file.h"
#include "util/hex_bytes.h"
#include "util/text.h"

namespace tarvolen::publish {

namespace {

struct KeyFreer {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
// One deleter serves both context types; the overload picks the matching OpenSSL call.
struct ContextFreer {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFreer {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Returns null when any step fails; otherwise the caller owns the key.
std::unique_ptr<EVP_PKEY, KeyFreer> NewKey() {
  std::unique_ptr<EVP_PKEY_CTX, ContextFreer> context(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* key = nullptr;
  if (context == nullptr || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_keygen(context.get(), &key) != 1) {
    return nullptr;
  }
  return std::unique_ptr<EVP_PKEY, KeyFreer>(key);
}

bool RawPublicKey(EVP_PKEY* key, PublicKey* raw) {
  // Goes in as the room available and comes back as the bytes written, so a key of another length
  // is caught by the comparison.
  size_t size = raw->size();
  return EVP_PKEY_get_raw_public_key(key, raw->data(), &size) == 1 &&
         size == raw->size();
}

// Creates `path` for writing with exactly `mode` (less any umask bits),
// failing when it exists.
int CreateNew(const std::string& path, mode_t mode) {
  // With O_CREAT, O_EXCL also refuses a symbolic link at `path`, so the key is not written through
  // one.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

bool WritePrivateKey(int fd, EVP_PKEY* key) {
  // BIO_NOCLOSE leaves the descriptor to the caller, which has to see the result of close itself.
  std::unique_ptr<BIO, BioFreer> bio(BIO_new_fd(fd, BIO_NOCLOSE));
  return bio != nullptr &&
         PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr,
                                  nullptr) == 1 &&
         BIO_flush(bio.get()) == 1;
}

// Encrypted key files are refused rather than asked about on the terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

// Counts a short write as a failure instead of continuing it.
bool WriteAll(int fd, const std::string& text) {
  return ::write(fd, text.data(), text.size()) ==
         static_cast<ssize_t>(text.size());
}

}  // namespace

// Creates both files before writing to either, so a name already taken is found while there is
// only an empty file to remove.
bool GenerateKeyPair(const std::string& prefix, std::string* public_text,
                     std::string* error) {
  const std::string private_path = prefix + ".key";
  const std::string public_path = prefix + ".pub";
  std::unique_ptr<EVP_PKEY, KeyFreer> key = NewKey();
  PublicKey raw;
  if (key == nullptr || !RawPublicKey(key.get(), &raw)) {
    *error = "cannot make an Ed25519 key";
    return false;
  }
  // The mode is given at creation, so there is no moment at which the private key file is open to
  // others.
  int private_fd = CreateNew(private_path, 0600);
  if (private_fd < 0) {
    *error = "cannot create " + private_path + ": " + std::strerror(errno);
    return false;
  }
  int public_fd = CreateNew(public_path, 0644);
  // The message is built before close and unlink, since those calls may change errno.
  if (public_fd < 0) {
    *error = "cannot create " + public_path + ": " + std::strerror(errno);
    ::close(private_fd);
    ::unlink(private_path.c_str());
    return false;
  }
  const std::string text = LowerHex(raw.data(), raw.size());
  bool written = WritePrivateKey(private_fd, key.get());
  // The call stands on the left of && so that it runs even after an earlier failure; otherwise a
  // failed write would leave the descriptor open.
  written = ::close(private_fd) == 0 && written;
  written = WriteAll(public_fd, text + "\n") && written;
  written = ::close(public_fd) == 0 && written;
  // Both files were created by this call, so removing them cannot delete an older key.
  if (!written) {
    *error = "cannot write " + private_path + " and " + public_path;
    ::unlink(private_path.c_str());
    ::unlink(public_path.c_str());
    return false;
  }
  *public_text = text;
  return true;
}

bool ParsePublicKey(std::string_view text, PublicKey* key) {
  std::string lower(text);
  AsciiLowerInPlace(&lower);
  return ParseLowerHex(lower, key->data(), key->size());
}

SigningKey::~SigningKey() { EVP_PKEY_free(key_); }

bool SigningKey::Load(const std::string& path, std::string* error) {
  std::string text;
  if (!ReadRegularFile(path, kKeyFileReadLimit, &text, error)) return false;
  // This BIO reads directly from `text` without a copy, so the text may be wiped only after the
  // PEM is parsed.
  std::unique_ptr<BIO, BioFreer> bio(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  EVP_PKEY* key =
      bio == nullptr
          ? nullptr
          : PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr);
  // Wipes the private key text before either return below, whether or not it parsed.
  OPENSSL_cleanse(text.data(), text.size());
  // PEM can hold other kinds of private key, so the type is checked too. Freeing a null key does
  // nothing.
  if (key == nullptr || EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(key);
    *error = path + " holds no Ed25519 private key";
    return false;
  }
  // The former key goes only once the new one is accepted, so a failed Load leaves an earlier key
  // usable.
  EVP_PKEY_free(key_);
  key_ = key;
  return true;
}

PublicKey SigningKey::public_key() const {
  PublicKey raw{};
  RawPublicKey(key_, &raw);
  return raw;
}

// Ed25519 hashes the message itself, so no digest is named and the whole message is signed in one
// call. The size works as in RawPublicKey.
bool SigningKey::Sign(std::string_view message, Signature* signature) const {
  std::unique_ptr<EVP_MD_CTX, ContextFreer> context(EVP_MD_CTX_new());
  size_t size = signature->size();
  return context != nullptr &&
         EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_) ==
             1 &&
         EVP_DigestSign(context.get(), signature->data(), &size,
                        reinterpret_cast<const unsigned char*>(message.data()),
                        message.size()) == 1 &&
         size == signature->size();
}

}  // namespace tarvolen::publish
