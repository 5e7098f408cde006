// The guard of the base classes whose two forms of one operation call each
// other by default (a derived class replaces one of them): while a base
// form forwards for an object, the slot names that object, so reaching the
// other base form for the same object means neither was replaced. That
// case ends with the base form's error, where the two forms would call each
// other until the stack runs out.
#ifndef TARSEL_DETECTOR_VDE_FORWARDINGSCOPE_H_
#define TARSEL_DETECTOR_VDE_FORWARDINGSCOPE_H_

class vde_ForwardingScope {
 public:
  vde_ForwardingScope(const void*& slotA, const void* objectA) : slotE(slotA), previousE(slotA) {
    slotE = objectA;
  }
  ~vde_ForwardingScope() { slotE = previousE; }
  vde_ForwardingScope(const vde_ForwardingScope&) = delete;
  vde_ForwardingScope& operator=(const vde_ForwardingScope&) = delete;

 private:
  const void*& slotE;
  const void* previousE;
};

#endif  // TARSEL_DETECTOR_VDE_FORWARDINGSCOPE_H_
