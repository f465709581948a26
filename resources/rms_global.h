#pragma once
// RMSGlobal: the content-server layout of resource management.
//
// The content root is "https://" + host + "/" + project code + "/" + market-area name + "/"
// ("https://127.0.0.1/VQN/TW/"), the host being the entry at HTTP_PATH_INDEX of the content
// host list (a build setting). A root given in full (SetContentRoot: the client's content
// option) replaces both HTTP_PATH and ORIGINAL_HTTP_PATH; it may be any form a web request
// takes (http://, https://, file://, a plain folder). Main thread only.
#include <string>
#include <vector>

class RMSGlobal {
 public:
  static inline int HTTP_PATH_INDEX = 0;
  // The content hosts, from the build setting.
  static std::vector<std::string>& PROJECT_HTTP_ADDRESS();
  static std::string& ORIGINAL_HTTP_ADDRESS();

  // The content root, built at the first read and then cached. An index outside the host list
  // logs "Length of PROJECT_HTTP_ADDRESS = 0 or index out of range" and throws
  // std::out_of_range("GetHttpPath").
  static const std::string& HTTP_PATH();
  // The same form from the original host, built anew at every read.
  static std::string ORIGINAL_HTTP_PATH();

  // Sets the content root in full; a missing final '/' is added. Empty: back to the built form.
  static void SetContentRoot(std::string root);
  static const std::string& ContentRoot();
  // Forgets the cached HTTP_PATH (tests).
  static void ResetHttpPath();

  // The data version of this client; empty until the version check has set it.
  static inline std::string RESOURCES_VERSION;
  // The build's scene list and the cache-server address, read by the bundle hub.
  static inline std::string GAMEFPS_SCENES;
  static inline std::string CAHCE_SERVER_IP;

 private:
  static std::string RootFor(const std::string& host);
};
