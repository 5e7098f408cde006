/*
 * Adds no start-up steps or state to OstinBase's.
 */
#include "vesk/vernostin/ostinapp.h"

namespace ostin {

OstinApp::OstinApp() = default;

OstinApp::~OstinApp() = default;

int OstinApp::Init() { return OstinBase::Init(); }

}  // namespace ostin
