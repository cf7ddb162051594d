// What the command line does when it is told to stop (SIGINT, SIGTERM, SIGHUP) in the middle of
// a save or a render: it removes the named temporary files that this process's saves left in
// the folders being saved to and in the temporary folder, and the temporary folders of its own,
// then exits with 128 + the signal number. Where the file system offers unnamed temporary files
// there is nothing to remove; elsewhere a save's temporary file is named ".qnxml-save-<pid>-...".
// A save that copies into an existing file holds the signals off until the copy is done (see
// automation::FileOutput), so the stop comes when the file is whole.
#pragma once

#include <string>

namespace qnxml_cli {

// Adds the folder of `file` (and of the file a symbolic link at `file` leads to) to those
// cleaned, and sets the handlers up on first use. Call before saving or drawing to `file`.
void CleanUpSavesInto(const std::string& file);

// Says on standard error when a backup of `file` stands that an interrupted save in place left
// (see automation::FindInterruptedSaveBackup): the file may be torn, the backup is whole.
void WarnOfInterruptedSave(const std::string& file);

// A folder of the command's own (holding a standard stream's copy) that a stop removes whole,
// with what it holds, until ForgetOwnFolder says it is gone.
void RemoveOwnFolderOnStop(const std::string& folder);
void ForgetOwnFolder(const std::string& folder);

}  // namespace qnxml_cli
