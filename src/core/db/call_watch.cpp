/*
 * Stacks watches per thread: Failed and Committed report only to the newest, and its end hands
 * reporting back to the outer one.
 */
#include "core/db/call_watch.h"

#include "core/db/error_pasajero.h"

namespace vivi::db {
namespace {

thread_local CallWatch* watched = nullptr;

}  // namespace

CallWatch::CallWatch() : outer_(watched) { watched = this; }

CallWatch::~CallWatch() { watched = outer_; }

void CallWatch::Failed(const DbError& error) {
    if (watched && FalloDeLaBase(error)) watched->failure_ = error.Detached();
}

void CallWatch::Committed() {
    if (watched) watched->committed_ = true;
}

}  // namespace vivi::db
