// The few Slurm commands that `veltrox submit` needs: sbatch to submit a
// script (its job id back), and scontrol to follow the jobs. scontrol is
// asked rather than the accounting database, which a small cluster may not
// run; the controller keeps a finished job's record for MinJobAge seconds,
// and --wait asks every second.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrox {

// Runs a program found on PATH with its output captured (with `withErrors`,
// its error output too); the exit status, or -1 when it could not be run.
int runCaptured(const std::vector<std::string>& argv, std::string& output, bool withErrors);

// sbatch --parsable [options] script: the job id, or none after printing
// why not.
std::optional<std::string> submitScript(const std::string& script,
                                        const std::vector<std::string>& options);

// One record of `scontrol show job`: a job, or one task of an array (or the
// array's tasks still pending, under one record).
struct JobRecord {
  std::string arrayTask;  // the task's index, or the pending ones as "3-9"; empty for a job
  std::string state;      // PENDING, RUNNING, COMPLETED, FAILED, CANCELLED, ...
  std::string exitCode;   // "status:signal"
  std::string reason;
};
// The records of a job (an array's: one per task); no records when the
// controller does not know the job (any more), none when it could not be
// asked (it may answer the next time).
std::optional<std::vector<JobRecord>> jobRecords(const std::string& jobId);
// Parses the one-line records that scontrol -o prints.
std::vector<JobRecord> parseJobRecords(const std::string& text);

bool finished(const JobRecord& record);
bool succeeded(const JobRecord& record);

}  // namespace veltrox
