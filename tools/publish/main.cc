// tarvolen-publish: makes and checks the update archives that the download
// servers hold, in the format the launcher reads.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "publish/commands.h"
#include "publish/manifest_commands.h"
#include "publish/site_commands.h"
#include "util/launcher_version.h"

namespace {

// Goes to stdout when asked for, and to stderr when no command is given.
constexpr char kUsage[] =
    "usage: tarvolen-publish COMMAND [ARGUMENTS]\n"
    "\n"
    "Makes and checks the update archives the download servers hold.\n"
    "\n"
    "  name UPDATE                   print the archive file name of UPDATE\n"
    "  pack --name UPDATE --out DIR [--method raw|zlib|bzip|auto]\n"
    "       [--base DIR] PATH...     write DIR/<archive name> with the files\n"
    "  list --name UPDATE ARCHIVE    show the entries of an archive\n"
    "  verify ARCHIVE...             check archives' checksum headers\n"
    "  extract --name UPDATE [-C DIR] ARCHIVE\n"
    "                                write an archive's entries below DIR\n"
    "  index --name UPDATE ARCHIVE   write ARCHIVE.blocks, its block index\n"
    "  keygen --out PREFIX           make a key pair for signing manifests\n"
    "  sign --key FILE --serial N --expires DATE SITE_DIR\n"
    "       [--objects]              sign the site's tarvolen.manifest\n"
    "  prune --keep N SITE_DIR       remove the objects no recent manifest\n"
    "                                names\n"
    "  check SITE_DIR [--platform OS/ARCH[,...]] [--public-key KEY]\n"
    "       [--strict] [--json]      check a site as every launcher reads it\n"
    "  diff OLD_SITE NEW_SITE [--json]\n"
    "                                what changed per update, and what\n"
    "                                players of OLD_SITE download\n"
    "\n"
    "'tarvolen-publish COMMAND --help' describes one command;\n"
    "'tarvolen-publish --version' prints the version.\n";

}  // namespace

// Picks the command by the first argument and returns its exit status. Help and version return 0;
// a missing or unknown command returns 2.
int main(int argc, char** argv) {
  using namespace tarvolen::publish;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = argv[1];
  // Looks at the first argument only: in "sign --help" the option is passed on and the command
  // answers it itself.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    // The package's version, and the launcher version its checks read
    // sites as (what launchers state in their logs).
    std::printf("tarvolen-publish %s (launcher version %s)\n",
                TARVOLEN_PACKAGE_VERSION, tarvolen::kLauncherVersion);
    return 0;
  }
  // The command does not see its own name. argc is at least 2 here, so the range is valid, and
  // empty for a command given alone.
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  // Each command's name beside the function that runs it, all with one signature. A new command
  // needs an entry here and its lines in kUsage.
  struct Entry {
    const char* name;
    int (*run)(const std::vector<std::string>&);
  } const commands[] = {
      {"name", RunName},     {"pack", RunPack},       {"list", RunList},
      {"verify", RunVerify}, {"extract", RunExtract}, {"keygen", RunKeygen},
      {"sign", RunSign},     {"check", RunCheck},     {"diff", RunDiff},
      {"index", RunIndex},   {"prune", RunPrune},
  };
  for (const Entry& entry : commands) {
    if (command != entry.name) continue;
    // Whatever a command throws from std::exception, such as an error of std::filesystem, ends as
    // a failure message under the command's name instead of ending the process.
    try {
      return entry.run(arguments);
    } catch (const std::exception& error) {
      return Fail(entry.name, error.what());
    }
  }
  // Reached only when no name matched, since a match returns from the loop whether the command
  // returns or throws a std::exception.
  std::fprintf(stderr,
               "tarvolen-publish: unknown command %s\n"
               "Try 'tarvolen-publish --help'.\n",
               command.c_str());
  return 2;
}
