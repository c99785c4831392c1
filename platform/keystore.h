// The protected per-user key store: one random secret key per user, kept in a
// file only that user may read, and the sealing of small secrets (the radio-key
// codes of a vehicle) with it, so such secrets are never stored in the clear.
//
// The key lives in "<config>/trel/secret.key", <config> being $XDG_CONFIG_HOME
// or ~/.config; the folder has mode 0700, the file 0600. It is made on first use.
// Sealing is libsodium's secretbox (XSalsa20-Poly1305): a sealed text is the
// 24-byte nonce followed by the authenticated cipher text, so any changed byte
// is refused when it is opened.
//
// The functions may be called from any thread and any number of processes: the
// key is created once, the first writer wins and the others read its key.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Points the store at another folder (tests); "" restores the default.
void KeystoreSetDir(std::string_view dir);

// The folder that holds the key (see above).
std::string KeystoreDir();

// Seals the text with the user's key, creating the key when there is none.
// 0 and *sealed, or -1 with *why when the key cannot be had (a key file or
// folder that others may read or change is refused, not used).
int KeystoreSeal(std::string_view plain, std::string* sealed, std::string* why);

// Opens a sealed text. 0 and *plain, or -1 with *why when the key cannot be
// had or the text is not one sealed with it (too short, changed, another key).
int KeystoreUnseal(std::string_view sealed, std::string* plain, std::string* why);

// Seals the text and writes it as a new owner-only file in place of the path:
// it goes to a temporary file beside it, renamed over the path once complete,
// so the path holds either its old content or the whole new one. 0, or -1
// with *why (nothing is left behind). A temporary file that a write of the
// same path killed before its rename left is removed first.
int KeystoreWriteSealedFile(std::string_view path, std::string_view plain, std::string* why);

// Reads a file written by KeystoreWriteSealedFile and opens it in memory.
// 0 and *plain, or -1 with *why when it cannot be read or opened.
int KeystoreReadSealedFile(std::string_view path, std::string* plain, std::string* why);

}  // namespace platform
