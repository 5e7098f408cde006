// The concrete application layer over OstinBase: its start-up is OstinBase's.

#ifndef VESK_VERNOSTIN_OSTINAPP_H_
#define VESK_VERNOSTIN_OSTINAPP_H_

#include "vesk/vernostin/ostinbase.h"

namespace ostin {

class OstinApp : public OstinBase {
 public:
  OstinApp();
  ~OstinApp() override;

  int Init() override;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINAPP_H_
