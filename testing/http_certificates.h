#pragma once
// A throw-away certificate authority and a server certificate it signed for 127.0.0.1 and
// localhost, made at run time as PEM files in a temporary folder (EC P-256, valid one day).
#include <string>

#include "testing/temp_dir.h"

namespace testing_support {

class TestCertificates {
 public:
  TestCertificates();

  std::string CaFile() const { return (dir_ / "ca.pem").string(); }
  std::string CertFile() const { return (dir_ / "server.pem").string(); }
  std::string KeyFile() const { return (dir_ / "server-key.pem").string(); }
  // The server certificate's subjectPublicKey bytes as upper-case hexadecimal text.
  const std::string& ServerPublicKeyHex() const { return serverKeyHex_; }

 private:
  TempDir dir_;
  std::string serverKeyHex_;
};

}  // namespace testing_support
