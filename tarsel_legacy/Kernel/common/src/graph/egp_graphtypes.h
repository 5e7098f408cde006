// The enumerations of the graph library: how graphs are compared and how
// a list refers to nodes.
#ifndef TARSEL_GRAPH_EGP_GRAPHTYPES_H_
#define TARSEL_GRAPH_EGP_GRAPHTYPES_H_

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"

enum egp_EqualType : int32 {
  EqualTopology = 1,
};

enum egp_NodeRefType : int32 {
  egp_NODE_INDEX = 1,
  egp_NODE_ID = 2,
};

// Appends the type's name; a value without one throws.
ebs_String& operator<<(ebs_String& stringA, egp_EqualType equalTypeA);

#endif  // TARSEL_GRAPH_EGP_GRAPHTYPES_H_
