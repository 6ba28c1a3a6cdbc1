/*
 * Runs Slurm's command-line programs as child processes and turns their printed text into job ids
 * and job records. submitScript and jobRecords both go through runCaptured, which reports a failed
 * start as -1 and otherwise gives the exit status. The records that parseJobRecords builds are
 * then judged by finished and succeeded, which look only at the state and exit code text.
 */
#include "slurm_jobs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

extern char** environ;

namespace veltrox {

int runCaptured(const std::vector<std::string>& argv, std::string& output, bool withErrors) {
  output.clear();
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  if (withErrors) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  // The child drops both original pipe ends once its output streams are duplicates of the write
  // end.
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    // posix_spawnp returns its error instead of setting errno; it is stored after the close so
    // that submitScript can print it with strerror.
    errno = spawned;
    return -1;
  }
  char buffer[4096];
  // Reads to the end before waiting: a child that filled the pipe would otherwise block and never
  // exit. The end comes only because the parent closed its own write end above.
  for (;;) {
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child killed by signal 9 gives 137, so a signal never looks like success or like -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<std::string> submitScript(const std::string& script,
                                        const std::vector<std::string>& options) {
  std::vector<std::string> argv{"sbatch", "--parsable"};
  // Options go before the script, since sbatch hands words after it to the script itself.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(script);
  std::string output;
  // Error output is left uncaptured so that it cannot mix with the id.
  const int status = runCaptured(argv, output, false);
  if (status < 0) {
    std::fprintf(stderr, "veltrox submit: cannot run sbatch: %s\n", std::strerror(errno));
    return std::nullopt;
  }
  // "id" or "id;cluster", then a line end.
  const std::string id = output.substr(0, output.find_first_of(";\n"));
  // "1234;east" has been cut to "1234"; anything but digits is refused, even with status 0.
  if (status != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
    std::fprintf(stderr, "veltrox submit: sbatch refused %s%s%s\n", script.c_str(),
                 output.empty() ? "" : ": ", output.c_str());
    return std::nullopt;
  }
  return id;
}

std::vector<JobRecord> parseJobRecords(const std::string& text) {
  std::vector<JobRecord> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("JobId=", 0) != 0) continue;
    JobRecord record;
    std::istringstream fields(line);
    std::string field;
    while (fields >> field) {
      // Splits at the first "=", so later ones stay in the value; words without one are skipped.
      const std::size_t equals = field.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = field.substr(0, equals);
      const std::string value = field.substr(equals + 1);
      if (key == "ArrayTaskId")
        record.arrayTask = value;
      else if (key == "JobState")
        record.state = value;
      else if (key == "ExitCode")
        record.exitCode = value;
      else if (key == "Reason")
        record.reason = value;
    }
    records.push_back(record);
  }
  return records;
}

std::optional<std::vector<JobRecord>> jobRecords(const std::string& jobId) {
  std::string output;
  // Captures error output too, because the text is searched for the unknown-job message below.
  const int status = runCaptured({"scontrol", "-o", "show", "job", jobId}, output, true);
  if (status == 0) return parseJobRecords(output);
  if (output.find("Invalid job id") != std::string::npos) return std::vector<JobRecord>();
  return std::nullopt;
}

// A state outside the list counts as ended, while a record without a state does not.
bool finished(const JobRecord& record) {
  static const char* const Running[] = {"PENDING",   "CONFIGURING",  "RUNNING",     "COMPLETING",
                                        "SUSPENDED", "REQUEUED",     "RESIZING",    "SIGNALING",
                                        "STAGE_OUT", "REQUEUE_HOLD", "REQUEUE_FED", "STOPPED"};
  for (const char* state : Running)
    if (record.state == state) return false;
  return !record.state.empty();
}

bool succeeded(const JobRecord& record) {
  return record.state == "COMPLETED" && record.exitCode == "0:0";
}

}  // namespace veltrox
