#include "app/download_stages.h"

#include <string>

#include "app/launcher.h"
#include "archive/archive_name.h"
#include "archive/archive_reader.h"
#include "net/failover.h"
#include "net/server_list.h"
#include "tarvolen_settings.h"

namespace tarvolen {

namespace {

constexpr int kCommandFileCheckSize = 0;
constexpr int kCommandFileRetryLimit = 5;
constexpr int kArchiveCheckSize = 24;
constexpr int kArchiveRetryLimit = 0;  // no limit

}  // namespace

FetchContext FetchContextOf(Launcher& launcher) {
  return FetchContext{*launcher.platform.sockets, *launcher.platform.files,
                      *launcher.platform.clock, launcher.reporter};
}

void BootstrapStage(Launcher& launcher) {
  Sockets& sockets = *launcher.platform.sockets;
  ClearServers(launcher.servers);
  for (const settings::WebHost& host : settings::kWebHosts) {
    AddServer(sockets, launcher.reporter, launcher.servers, host.host,
              host.port, "/");
  }
  if (launcher.servers.count == 0) {
    SetStatus(launcher.reporter,
              "Warning: Could not find web server.  Using fallback server.");
    AddServer(sockets, launcher.reporter, launcher.servers,
              settings::kFallbackWebServer.host,
              settings::kFallbackWebServer.port, "/");
  }
  if (!FetchWithFailover(FetchContextOf(launcher), launcher.servers,
                         kMainCommandFile, kMainCommandFile,
                         kCommandFileCheckSize, kCommandFileRetryLimit)) {
    SetStatus(launcher.reporter,
              "Warning: Unable to fetch tarvolen.lc. Giving up...");
  }
}

void UpdateStage(Launcher& launcher) {
  FetchContext context = FetchContextOf(launcher);
  const UpdateList& updates = launcher.run.updates;
  for (int i = 0; i < updates.count; ++i) {
    const std::string name = updates.names[i];
    const std::string local = ArchiveLocalName(name.c_str());
    FetchWithFailover(context, launcher.servers, name.c_str(), local.c_str(),
                      kArchiveCheckSize, kArchiveRetryLimit);
    const char* failure;
    {
      ArchiveExtractor extractor(*launcher.platform.files, launcher.reporter,
                                 local.c_str(), name.c_str());
      failure = extractor.ExtractArchive();
    }
    if (failure != nullptr) {
      FatalStop(launcher.reporter, "Fatal: Could not unpack %s: %s",
                name.c_str(), failure);
    }
  }
}

}  // namespace tarvolen
