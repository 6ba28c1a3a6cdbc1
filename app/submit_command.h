// `veltrox submit MODEL [SWITCHES...]`: a run traced on a batch scheduler.
// The run is cut into tasks that trace a part of it each (a few sources, or
// every source for a group of receivers; trace_selection.h) and write the
// very files the whole run writes; a job array runs the tasks, and a job
// that depends on the whole array's success merges the receiver groups and
// sums the results. The job scripts and the logs stay in the model's folder,
// which every node must see (a shared file system).
#pragma once

#include <string>
#include <vector>

namespace veltrox {

// The exit status: 0 when the jobs were submitted (with --wait: when they
// succeeded), 1 when submitting or a job failed, 2 for a usage error.
int submitCommand(const std::vector<std::string>& arguments);

}  // namespace veltrox
