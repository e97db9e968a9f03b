#pragma once

#include "import/jobs/prepare.h"

// Makes a prepared import durable before it touches any file. No transaction is opened here, so
// the caller can register a job together with the root that it needs.
namespace vorlen::import {

// Answers the import with its job id and the identity of its source.
ImportResult<PreparedImport> register_job(sqlite::Connection& db, PreparedImport prepared,
                                          std::string_view label, std::string_view app_version);
// The same with the identity of its source read beforehand, by `source_identity`: no drive is
// looked at, so it may run under the catalog's lock.
ImportResult<PreparedImport> register_job(sqlite::Connection& db, PreparedImport prepared,
                                          JobSourceIdentity identity, std::string_view label,
                                          std::string_view app_version);
// What a job records of the folder `subfolder` of `root`, read through the root's drive within
// `files::location_look_limit`: `root_unavailable` when it does not answer by then.
ImportResult<JobSourceIdentity> source_identity(const RootHandle& root, std::string subfolder);

// Where a copy job reads and writes, as `source_locator` holds it. It never reaches the interface.
struct CopyLocator {
  std::optional<std::string> backup;
  std::optional<files::SourceIdentity> backup_identity;
  std::optional<std::string> backup_uid;
  std::string destination;
  files::SourceIdentity destination_identity;
  std::string source;
};
JSON_RECORD(CopyLocator, backup, backup_identity, backup_uid, destination, destination_identity,
            source);

// What is recorded of a copy.
struct CopyRegistration {
  struct Folder {
    Path path;
    RootHandle dir;
  };
  struct Backup {
    std::string uid;
    Folder folder;
  };

  Folder source;
  Folder destination;
  std::optional<Backup> backup;
  record::CopyPlanRecord settings;
};

// The same for a copy, which was prepared against the root of its destination.
ImportResult<PreparedImport> register_copy_job(sqlite::Connection& db, PreparedImport prepared,
                                               const CopyRegistration& copy, std::string_view label,
                                               std::string_view app_version);
// The identities of a copy's folders, read as `source_identity` reads, each through its own drive:
// what `register_copy_job` records, read before the catalog is held.
struct CopyIdentities {
  files::SourceIdentity source;
  files::SourceIdentity destination;
  std::optional<files::SourceIdentity> backup;  // Nothing where it could not be read.
};
ImportResult<CopyIdentities> copy_identities(const CopyRegistration& copy);
// `register_copy_job` with those, touching no drive.
ImportResult<PreparedImport> register_copy_job(sqlite::Connection& db, PreparedImport prepared,
                                               const CopyRegistration& copy,
                                               const CopyIdentities& identities,
                                               std::string_view label,
                                               std::string_view app_version);

}  // namespace vorlen::import
