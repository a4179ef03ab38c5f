/*
 * Keeps a stack of the activities under way, pushed and popped by CActivity's scope, and holds on
 * to the text of one that failed.
 */
#include "SnpData/output/RunActivity.h"

#include <exception>
#include <utility>
#include <vector>

namespace orvsnp {

namespace {

std::vector<std::string> activities;
std::string failedActivity;

}  // namespace

CActivity::CActivity(const std::string& what) : uncaughtAtStart_(std::uncaught_exceptions()) {
  activities.push_back(what);
}

CActivity::~CActivity() {
  // Inner scopes unwind first, so outer ones find the text already set.
  if (std::uncaught_exceptions() > uncaughtAtStart_ && failedActivity.empty())
    failedActivity = std::move(activities.back());  // no allocation while unwinding
  activities.pop_back();
}

std::string FailedActivity() { return failedActivity; }

}  // namespace orvsnp
