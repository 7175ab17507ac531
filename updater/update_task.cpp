#include "update_task.hpp"

namespace mv::updater {

void run_update_task(UpdateTaskInputs) {
  // The check, download and installation steps are added with the updater.
}

}  // namespace mv::updater
