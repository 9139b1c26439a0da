#ifndef TARVOLEN_UTIL_OWN_FILE_NAMES_H_
#define TARVOLEN_UTIL_OWN_FILE_NAMES_H_

namespace tarvolen {

// The names of the launcher's own files at the top of the game folder, in
// one place: the guard of what a site may name (util/own_files.h) and the
// owners of the files (the log, the command files, the trust state, the
// installed record, the player's settings) all take them from here.

// The log.
inline constexpr char kMainLogName[] = "tessary.bug";

// The command files: the site's, and the two a developer or a player may
// put in the game folder.
inline constexpr char kMainCommandFile[] = "tarvolen.lc";
inline constexpr char kDeveloperCommandFile[] = "developer.lc";
inline constexpr char kAlternateCommandFile[] = "alteredclient.lc";

// The signed manifest of the main site, and the staging one fetched from
// the servers of "developer.lc".
inline constexpr char kManifestFile[] = "tarvolen.manifest";
inline constexpr char kStagingManifestFile[] = "developer.manifest";

// The highest manifest serial accepted so far, for each site, and the
// temporary files they are written through.
inline constexpr char kSerialFile[] = "tarvolen.serial";
inline constexpr char kSerialTemporaryFile[] = "TMPtarvolen.serial";
inline constexpr char kStagingSerialFile[] = "developer.serial";
inline constexpr char kStagingSerialTemporaryFile[] = "TMPdeveloper.serial";

// The record of what the incremental install mode installed, and its
// temporary file.
inline constexpr char kInstalledFile[] = "tarvolen.installed";
inline constexpr char kInstalledTemporaryFile[] = "TMPtarvolen.installed";

// The installation's own random number, which chooses whether it takes a
// staged release, and the temporary file it is written through.
inline constexpr char kInstallationIdFile[] = "tarvolen.id";
inline constexpr char kInstallationIdTemporaryFile[] = "TMPtarvolen.id";

// The site's list of the releases it offers beside its main one, fetched
// into its temporary file and read from there.
inline constexpr char kReleaseListFile[] = "tarvolen.releases";

// A release the site's list names beside its main one (a staged release or
// a channel): the pair of the one installed last, kept under names of its
// own; the record of its path and serial; and the highest serial accepted
// for each such path. With the temporary files the records are written
// through.
inline constexpr char kReleaseCommandFile[] = "tarvolen.release.lc";
inline constexpr char kReleaseManifestFile[] = "tarvolen.release.manifest";
inline constexpr char kReleaseFile[] = "tarvolen.release";
inline constexpr char kReleaseTemporaryFile[] = "TMPtarvolen.release";
inline constexpr char kPathSerialFile[] = "tarvolen.paths.serial";
inline constexpr char kPathSerialTemporaryFile[] = "TMPtarvolen.paths.serial";

// The player's settings.
inline constexpr char kPlayerSettingsFile[] = "tarvolen.cfg";

// What precedes the name of a file the launcher is receiving or writing
// before it takes that name.
inline constexpr char kTemporaryPrefix[] = "TMP";

// What follows an archive's file name in the name of its block index.
inline constexpr char kBlockIndexSuffix[] = ".blocks";

// What follows an archive's file name in the name of the block index the
// launcher keeps of the archive in place, for its next patch.
inline constexpr char kKeptIndexSuffix[] = ".kept";

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_OWN_FILE_NAMES_H_
