/*
 * Supplies the ProjectSetting values that the header leaves open. Those taken from build_settings
 * are exposed as views or byte spans, so they change with the build settings and not here. Two
 * values are settled at run time: the bundle version, a writable string shared by the whole
 * process, and the upload address, picked from the process mode.
 */
#include "app/config/project_setting.h"

#include "app/config/build_settings.h"
#include "engine/core/platform.h"

namespace bs = artifact::build_settings;

namespace {

// Reinterprets the characters in place, so the span is valid only as long as the text's storage.
std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A local static is built on the first call, so the version can be read even from another file's
// static initialiser.
std::string& BundleVersionValue() {
  static std::string version = "1.0.6";
  return version;
}

}  // namespace

std::string_view eAreaName(eArea area) {
  switch (area) {
    case eArea::None: return "None";
    case eArea::TW: return "TW";
    case eArea::HK: return "HK";
    case eArea::TH: return "TH";
    case eArea::CN: return "CN";
    case eArea::VN: return "VN";
    case eArea::MA: return "MA";
  }
  // Reached only for a cast value such as static_cast<eArea>(7). Without a default label the
  // compiler can warn when a new enumerator lacks a case.
  return "";
}

std::string_view ProjectSetting::EVersionForUrlName(EVersionForUrl version) {
  switch (version) {
    case EVersionForUrl::TW: return "TW";
    case EVersionForUrl::MyCard_TW: return "MyCard_TW";
  }
  return "";
}

// The reference is to the live string: a caller that holds it sees later SetBundleVersion calls
// and needs a copy to keep the old value.
const std::string& ProjectSetting::BundleVersion() { return BundleVersionValue(); }
void ProjectSetting::SetBundleVersion(std::string version) {
  BundleVersionValue() = std::move(version);
}

std::string_view ProjectSetting::Bundle_ID() { return bs::kBundleId; }

const std::string_view ProjectSetting::Project_FTP_Password = bs::kFtpPassword;
const std::string_view ProjectSetting::Velmora_FTP_Address = bs::kFtpAddress;
const std::string_view ProjectSetting::Velmora_QA_FTP_Address = bs::kQaFtpAddress;
const std::string_view ProjectSetting::Velmora_OutSide_FTP_Address = bs::kOutsideFtpAddress;

const std::string& ProjectSetting::Project_FTP_Address() {
  static const std::string address(vorta::Platform::IsBatchMode() ? bs::kFtpAddress
                                                                  : bs::kOutsideFtpAddress);
  return address;
}

const std::string_view ProjectSetting::PROJECT_ENCRYPT_KEY = bs::kListCipherKey;
const std::string_view ProjectSetting::PROJECT_ENCRYPT_IV = bs::kListCipherIv;

// The key bytes are the character codes of the text, not the numbers its digits spell: a '7' gives
// the byte 0x37.
std::span<const uint8_t> ProjectSetting::Project_EnCrypt_Key() {
  return AsBytes(bs::kScriptCipherKey);
}
std::span<const uint8_t> ProjectSetting::Project_EnCrypt_IV() {
  return AsBytes(bs::kScriptCipherIv);
}

std::string_view ProjectSetting::FacebookId() { return bs::kFacebookId; }
const std::string_view ProjectSetting::FacebookName = bs::kFacebookName;
const std::string_view ProjectSetting::FacebookKey = bs::kFacebookKey;
const std::string_view ProjectSetting::FacebookClientToken = bs::kFacebookClientToken;
