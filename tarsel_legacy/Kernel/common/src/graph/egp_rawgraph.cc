/*
 * Builds, edits, compares and stores a graph whose nodes and edges live in two lists, with arrays
 * beside them for access by index. node() and edge() refill an array when its size differs from
 * the list's count, so code that may swap elements without changing the count has to free the
 * array itself. An edge names its ends twice, by index and by node pointer: appendEdge and
 * relinkEdges derive the pointers from the indices, while insertNode shifts the indices and keeps
 * the pointers. Reading creates blank elements by count, fills them from the stream, and checks
 * and links the edges last.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_rawgraph.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

namespace {

// Stored by write and compared by read, which refuses a higher stored number; text shows 100 as
// 1.00.
constexpr int32 rawGraphVersion = 100;
constexpr const char* rawGraphReadSignature = "egp_RawGraph::read( esm_InStream& inA )";

// Calls |visitA| with every element's value of |listA| in order, without
// moving the list's cursor.
template <class Type, class Visit>
void rawGraphEach(const ert_TmplList<Type>& listA, Visit visitA) {
  // The count ends the walk, not a null link, so a visitor must not insert or remove elements of
  // the list it is walking.
  const ert_TmplListElement<Type>* elementL = listA.firstE;
  for (int32 i = 0; i < listA.countE; ++i, elementL = elementL->nextE) visitA(i, elementL->valueE);
}

// The upper bound is exclusive: with four nodes, index 4 is refused with "index 4 outside [0, 4)".
void rawGraphCheckIndex(int32 indexA, int32 countA, const char* signatureA) {
  if (indexA < 0 || indexA >= countA) {
    throw ert_RangeError("%s: index %i outside [0, %i)", signatureA, indexA, countA);
  }
}

}  // namespace

// Throws before it touches |stringA|, so a refused type leaves the text as it was.
ebs_String& operator<<(ebs_String& stringA, egp_EqualType equalTypeA) {
  if (equalTypeA != EqualTopology) {
    throw ert_Error(
        "ebs_String& operator<<( ebs_String& stringA, egp_EqualType equalTypeA ): undefined "
        "equality type");
  }
  stringA += "EqualTopology";
  return stringA;
}

const ebs_ClassId& egp_RawGraph::staticClassId() { return egp_classIdArr[0x0c]; }

// Inside a destructor the virtual call resolves to this class's own free, not to an override in a
// derived graph.
egp_RawGraph::~egp_RawGraph() { free(); }

const ebs_ClassId& egp_RawGraph::nodeClassId() const { return egp_RawNode::staticClassId(); }

ebs_Object& egp_RawGraph::operator=(const ebs_Object& objectA) {
  // ebs_assignable throws with the given signature when the class does not fit, so assign is
  // reached only with a raw graph or one derived from it.
  assign(ebs_assignable<egp_RawGraph>(
      objectA, "ebs_Object& egp_RawGraph::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

egp_Graph& egp_RawGraph::operator=(const egp_Graph& graphA) {
  // The cast selects the ebs_Object overload; without it the call would pick this same operator
  // again and recurse without end.
  operator=(static_cast<const ebs_Object&>(graphA));
  return *this;
}

// A graph of a derived class may also equal this one, since only the shared raw graph content is
// compared.
bool egp_RawGraph::operator==(const ebs_Object& objectA) const {
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  const egp_RawGraph* graphL = dynamic_cast<const egp_RawGraph*>(&objectA);
  return graphL != nullptr && sameStructure(*graphL);
}

// Caches and lists are emptied together; a cache left filled would keep pointers to the removed
// elements.
void egp_RawGraph::free() {
  rawTagE = "";
  edgeArrE.free();
  nodeArrE.free();
  edgeListE.clear();
  nodeListE.clear();
}

// An empty array no longer matches a list that has nodes, which is what makes node() call
// updateNodeIndex. Needed after a change that node() cannot tell from the count alone.
void egp_RawGraph::resetNodeIndex() { nodeArrE.free(); }

// Const because node() calls it on const graphs; the array is mutable. List order becomes index
// order, so slot i holds the i-th list element.
void egp_RawGraph::updateNodeIndex() const {
  nodeArrE.free();
  nodeArrE.size(nodeListE.countE);
  rawGraphEach(nodeListE, [&](int32 iA, const egp_NodePtr& nodeA) { nodeArrE.dataE[iA] = nodeA; });
}

void egp_RawGraph::updateEdgeIndex() const {
  edgeArrE.free();
  edgeArrE.size(edgeListE.countE);
  rawGraphEach(edgeListE, [&](int32 iA, const egp_EdgePtr& edgeA) { edgeArrE.dataE[iA] = edgeA; });
}

void egp_RawGraph::throwIndexError(const char* signatureA, int32 indexA, int32 countA) {
  throw ert_RangeError("%s: index %i outside [0, %i)", signatureA, indexA, countA);
}

// Edges go too, as their indices and pointers refer to the old nodes. A count of zero or less just
// empties the graph.
void egp_RawGraph::createNodes(int32 countA) {
  // The arrays are freed even if the new count equals the old one: node() compares sizes only and
  // would otherwise hand out nodes that have left the list.
  edgeArrE.free();
  nodeArrE.free();
  edgeListE.clear();
  nodeListE.clear();
  for (int32 i = 0; i < countA; ++i) {
    egp_NodePtr nodeL;
    // nodeClassId is virtual, so a derived graph gets nodes of its own class here.
    nodeL.create(nodeClassId());
    nodeListE.insert(nodeListE.countE, nodeL);
  }
}

egp_NodePtr egp_RawGraph::insertNode(int32 indexA) {
  // Unlike a lookup, insertion allows the index equal to the count, which appends.
  if (indexA < 0 || indexA > nodeListE.countE) {
    throw ert_RangeError("egp_NodePtr egp_RawGraph::insertNode( int32 indexA ): index %i outside "
                         "[0, %i]",
                         indexA, nodeListE.countE);
  }
  egp_NodePtr nodeL;
  nodeL.create(nodeClassId());
  nodeListE.insert(indexA, nodeL);
  // Nodes from |indexA| on move up one place, so edge ends that name them follow: with edge (0,
  // 1), inserting at 0 gives (1, 2). The node pointers need no update, because the nodes
  // themselves stay the same objects.
  rawGraphEach(edgeListE, [&](int32, const egp_EdgePtr& edgeA) {
    if (edgeA->index1E >= indexA) ++edgeA->index1E;
    if (edgeA->index2E >= indexA) ++edgeA->index2E;
  });
  resetNodeIndex();
  return nodeL;
}

egp_NodePtr egp_RawGraph::addNode() {
  resetNodeIndex();
  egp_NodePtr nodeL;
  nodeL.create(nodeClassId());
  nodeListE.insert(nodeListE.countE, nodeL);
  return nodeL;
}

int32 egp_RawGraph::nodeIndex(int32 idA) const {
  for (int32 i = 0; i < nodeListE.countE; ++i) {
    if (node(i)->idE == idA) return i;
  }
  return -1;
}

ebs_IntArr egp_RawGraph::indexArr(ebs_Flags32 maskA) const {
  ebs_IntArr arrL;
  arrL.size(nodeListE.countE);
  int32 countL = 0;
  rawGraphEach(nodeListE, [&](int32 iA, const egp_NodePtr& nodeA) {
    if (nodeA->groupsE.any(maskA.value())) arrL.dataE[countL++] = iA;
  });
  // The array was sized for the case that all nodes match; it is now cut to the number found.
  arrL.size(countL);
  return arrL;
}

ebs_IntArr egp_RawGraph::idArr(ebs_Flags32 maskA) const {
  ebs_IntArr arrL;
  arrL.size(nodeListE.countE);
  int32 countL = 0;
  rawGraphEach(nodeListE, [&](int32, const egp_NodePtr& nodeA) {
    if (nodeA->groupsE.any(maskA.value())) arrL.dataE[countL++] = nodeA->idE;
  });
  arrL.size(countL);
  return arrL;
}

void egp_RawGraph::indexArrOfIds(const ebs_IntArr& idArrA, ebs_IntArr& indexArrA) const {
  // (id, index) pairs of the nodes that the full mask selects (a node
  // whose group bits were cleared is in no group), sorted by id, searched
  // once per query.
  std::vector<std::pair<int32, int32>> sortedL;
  sortedL.reserve(static_cast<size_t>(nodeListE.countE));
  rawGraphEach(nodeListE, [&](int32 iA, const egp_NodePtr& nodeA) {
    if (nodeA->groupsE.any(0xffffffffu)) sortedL.emplace_back(nodeA->idE, iA);
  });
  std::sort(sortedL.begin(), sortedL.end());
  const int32 countL = idArrA.sizeE;
  // Results gather in a local array, so the caller may pass one array as both |idArrA| and
  // |indexArrA|.
  ebs_IntArr resultL;
  resultL.size(countL);
  for (int32 i = 0; i < countL; ++i) {
    const int32 idL = idArrA.dataE[i];
    // INT32_MIN sorts before any real index, so the search lands on the lowest index with that id.
    // For ids 7, 9, 7, 4 the pairs are (4,3), (7,0), (7,2), (9,1): asking for 7 finds index 0,
    // while asking for 5 also lands on (7,0), whose id differs, and gives -1.
    auto foundL = std::lower_bound(sortedL.begin(), sortedL.end(), std::make_pair(idL, INT32_MIN));
    resultL.dataE[i] = foundL != sortedL.end() && foundL->first == idL ? foundL->second : -1;
  }
  indexArrA = resultL;
}

// Does not look for an existing edge between the two nodes; addEdge does that first.
void egp_RawGraph::appendEdge(int32 index1A, int32 index2A) {
  egp_EdgePtr edgeL = egp_EdgePtr::adopt(new egp_Edge);
  edgeL->index1E = index1A;
  edgeL->index2E = index2A;
  // node() throws for a bad index, and does so before the list has been changed.
  edgeL->node1E = node(index1A);
  edgeL->node2E = node(index2A);
  edgeListE.insert(edgeListE.countE, edgeL);
  edgeArrE.free();
}

int32 egp_RawGraph::addEdge(int32 index1A, int32 index2A) {
  const char* signatureL = "int32 egp_RawGraph::addEdge( int32 index1A, int32 index2A )";
  rawGraphCheckIndex(index1A, nodeListE.countE, signatureL);
  rawGraphCheckIndex(index2A, nodeListE.countE, signatureL);
  int32 foundL = -1;
  rawGraphEach(edgeListE, [&](int32 iA, const egp_EdgePtr& edgeA) {
    // Edges are undirected, so both orders match. The walk cannot stop early; testing foundL keeps
    // the first hit.
    if (foundL < 0 && ((edgeA->index1E == index1A && edgeA->index2E == index2A) ||
                       (edgeA->index1E == index2A && edgeA->index2E == index1A))) {
      foundL = iA;
    }
  });
  if (foundL >= 0) return foundL;
  appendEdge(index1A, index2A);
  // The new edge was appended, so its index is the last one.
  return edgeListE.countE - 1;
}

// The new edges have no node pointers yet. Once their indices are set, relinkEdges has to run
// before node1E or node2E is used.
void egp_RawGraph::createEdges(int32 countA) {
  edgeArrE.free();
  edgeListE.clear();
  for (int32 i = 0; i < countA; ++i) {
    edgeListE.insert(edgeListE.countE, egp_EdgePtr::adopt(new egp_Edge));
  }
}

// The indices must already be within the node list, as node() throws in the middle of the walk
// otherwise; checkEdgeIndices makes sure of that first.
void egp_RawGraph::relinkEdges() {
  rawGraphEach(edgeListE, [&](int32, const egp_EdgePtr& edgeA) {
    edgeA->node1E = node(edgeA->index1E);
    edgeA->node2E = node(edgeA->index2E);
  });
}

// Node ids, groups and the tag play no part here; sameStructure is the stricter comparison.
bool egp_RawGraph::equal(const egp_Graph& graphA, egp_EqualType equalTypeA) const {
  if (equalTypeA != EqualTopology) {
    ebs_String nameL;
    nameL << equalTypeA;
    throw ert_Error(
        "bool egp_RawGraph::equal( const egp_Graph& graphA, egp_EqualType equalTypeA ) const: "
        "equality type '%s' not supported",
        nameL.cStr());
  }
  const egp_RawGraph* graphL = dynamic_cast<const egp_RawGraph*>(&graphA);
  if (graphL == nullptr || graphL->size() != size() || graphL->edgeSize() != edgeSize()) {
    return false;
  }
  for (int32 i = 0; i < edgeSize(); ++i) {
    if (!(*edge(i) == *graphL->edge(i))) return false;
  }
  return true;
}

// Compares position by position, so the same edges in another order count as different. The sizes
// are checked first, which keeps the indexed access to |graphA| within its lists.
bool egp_RawGraph::sameStructure(const egp_RawGraph& graphA) const {
  if (!(rawTagE == graphA.rawTagE) || size() != graphA.size() || edgeSize() != graphA.edgeSize()) {
    return false;
  }
  for (int32 i = 0; i < size(); ++i) {
    const egp_RawNode& aL = *node(i);
    const egp_RawNode& bL = *graphA.node(i);
    if (aL.idE != bL.idE || aL.groupsE.value() != bL.groupsE.value()) return false;
  }
  for (int32 i = 0; i < edgeSize(); ++i) {
    if (!(*edge(i) == *graphA.edge(i))) return false;
  }
  return true;
}

void egp_RawGraph::assign(const egp_RawGraph& graphA) {
  if (&graphA == this) return;
  egp_Graph::operator=(static_cast<const egp_Graph&>(graphA));
  // Equal graphs keep their node objects, so pointers that callers hold to them stay in use.
  if (sameStructure(graphA)) return;
  rawTagE = graphA.rawTagE;
  // Nodes must exist before appendEdge can link to them. They are made by this graph's node class,
  // and only id and groups are copied over.
  createNodes(graphA.size());
  for (int32 i = 0; i < graphA.edgeSize(); ++i) {
    const egp_Edge& edgeL = *graphA.edge(i);
    appendEdge(edgeL.index1E, edgeL.index2E);
  }
  for (int32 i = 0; i < graphA.size(); ++i) {
    node(i)->idE = graphA.node(i)->idE;
    node(i)->groupsE = graphA.node(i)->groupsE;
  }
}

// Works in three steps: turn the references into sorted unique source indices, copy out what is
// needed, then rebuild this graph. A wrong reference type or index ends the call before this graph
// is touched.
void egp_RawGraph::subGraph(const egp_RawGraph& graphA, const ebs_IntArr& refArrA,
                            egp_NodeRefType nodeRefA, ebs_IntArr* indexArrA) {
  if (nodeRefA != egp_NODE_INDEX && nodeRefA != egp_NODE_ID) {
    ebs_printf(
        "egp_RawGraph::subGraph( const egp_RawGraph& graphA, const ebs_IntArr& refArrA, "
        "egp_NodeRefType nodeRefA ): nodeRefA must be egp_NODE_INDEX or egp_NODE_ID");
    return;
  }
  std::vector<int32> refsL(refArrA.dataE, refArrA.dataE + refArrA.sizeE);
  // Sorting serves three later steps: unique drops only neighbouring duplicates, and both binary
  // searches need ascending order.
  std::sort(refsL.begin(), refsL.end());
  refsL.erase(std::unique(refsL.begin(), refsL.end()), refsL.end());
  // Ids become indices by a walk over the source, so the result is ascending again. Ids without a
  // node drop out silently, and all nodes sharing an id are taken.
  if (nodeRefA == egp_NODE_ID) {
    std::vector<int32> indicesL;
    for (int32 i = 0; i < graphA.size(); ++i) {
      if (std::binary_search(refsL.begin(), refsL.end(), graphA.node(i)->idE)) {
        indicesL.push_back(i);
      }
    }
    refsL.swap(indicesL);
  }
  for (int32 refL : refsL) {
    rawGraphCheckIndex(refL, graphA.size(),
                       "void egp_RawGraph::subGraph( const egp_RawGraph& graphA, const "
                       "ebs_IntArr& refArrA, egp_NodeRefType nodeRefA )");
  }
  // The source may be this graph: its nodes and edges are taken first.
  struct {
    // Id and group bits of each chosen node, in the order of refsL.
    std::vector<std::pair<int32, uint32>> nodesE;
    // Edge ends as positions in refsL, which are the node indices in the new graph.
    std::vector<std::pair<int32, int32>> edgesE;
  } partsL;
  for (int32 refL : refsL) {
    partsL.nodesE.emplace_back(graphA.node(refL)->idE, graphA.node(refL)->groupsE.value());
  }
  // Maps a source index to its new index, or -1 if the node was not chosen. With refsL 1, 3, the
  // source edge (3, 1) becomes (1, 0), and (3, 2) is dropped because 2 has no position.
  auto positionL = [&](int32 indexA) {
    auto foundL = std::lower_bound(refsL.begin(), refsL.end(), indexA);
    return foundL != refsL.end() && *foundL == indexA ? static_cast<int32>(foundL - refsL.begin())
                                                      : -1;
  };
  for (int32 i = 0; i < graphA.edgeSize(); ++i) {
    const egp_Edge& edgeL = *graphA.edge(i);
    const int32 firstL = positionL(edgeL.index1E);
    const int32 secondL = positionL(edgeL.index2E);
    if (firstL >= 0 && secondL >= 0) partsL.edgesE.emplace_back(firstL, secondL);
  }
  // From here on |graphA| must not be read, since it may be this graph and has just lost its nodes
  // and edges.
  createNodes(static_cast<int32>(refsL.size()));
  for (size_t i = 0; i < partsL.nodesE.size(); ++i) {
    node(static_cast<int32>(i))->idE = partsL.nodesE[i].first;
    node(static_cast<int32>(i))->groupsE = ebs_Flags32(partsL.nodesE[i].second);
  }
  for (const auto& edgeL : partsL.edgesE) appendEdge(edgeL.first, edgeL.second);
  if (indexArrA != nullptr) {
    // Entry i tells which source node became node i.
    indexArrA->size(static_cast<int32>(refsL.size()));
    for (size_t i = 0; i < refsL.size(); ++i) indexArrA->dataE[i] = refsL[i];
  }
}

esm_OutStream& egp_RawGraph::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(rawGraphVersion).write(outA);
  const bool asciiL = outA.ascii();
  if (asciiL) outA.write("raw tag = ");
  // read takes the tag as one line, so a line feed inside it would end it early.
  rawTagE.print(outA);
  // The tag ends with a line feed in both forms.
  outA.write("\n");
  writeLabelledLists(outA, "node index ");
  return outA;
}

// |nodeLabelA| carries its own trailing blank, as the index follows directly. Binary output has
// neither labels nor indices.
void egp_RawGraph::writeLabelledLists(esm_OutStream& outA, const char* nodeLabelA) const {
  const bool asciiL = outA.ascii();
  if (asciiL) outA.write("number of nodes = ");
  outA.write(size());
  if (asciiL) outA.write("\n");
  for (int32 i = 0; i < size(); ++i) {
    if (asciiL) {
      outA.write(nodeLabelA);
      outA.write(i);
      outA.write(": ");
    }
    node(i)->write(outA);
    if (asciiL) outA.write("\n");
  }
  if (asciiL) outA.write("number of edges = ");
  outA.write(edgeSize());
  if (asciiL) outA.write("\n");
  for (int32 i = 0; i < edgeSize(); ++i) {
    if (asciiL) {
      outA.write("edge index ");
      outA.write(i);
      outA.write(": ");
    }
    edge(i)->write(outA);
    if (asciiL) outA.write("\n");
  }
}

esm_InStream& egp_RawGraph::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_Version storedL;
  storedL.read(inA);
  // Checked before free(), so a stored form that is too new leaves the graph's old content in
  // place.
  ebs_Version(rawGraphVersion).checkNewer(storedL, classId());
  free();
  const bool asciiL = inA.ascii();
  if (asciiL) {
    inA.check("raw tag =");
    inA.skip(" \t", "");
  }
  rawTagE.readLine(inA);
  readLabelledLists(inA, rawGraphReadSignature);
  return inA;
}

// A failure at a count, a label or an element leaves the graph partly read; only a bad edge index
// empties it.
void egp_RawGraph::readLabelledLists(esm_InStream& inA, const char* signatureA) {
  const bool asciiL = inA.ascii();
  // A labelled count, bounded by the bytes left.
  auto countL = [&](const char* labelA) {
    if (asciiL) inA.check(labelA);
    int32 countL = 0;
    inA.read(countL);
    // Done before the count is used to create elements, so a damaged count cannot trigger a huge
    // allocation.
    ebs_checkStoredCount(inA, countL, signatureA);
    return countL;
  };
  // The text label "<kind> index <i>:" of element |expectedA|.
  auto indexL = [&](const char* labelA, const char* kindA, int32 expectedA) {
    if (!asciiL) return;
    inA.check(labelA);
    int32 readL = 0;
    inA.read(readL);
    if (readL != expectedA) {
      throw ert_Error("%s: wrong %s index '%i' read; '%i' expected", signatureA, kindA, readL,
                      expectedA);
    }
    inA.check(":");
  };
  createNodes(countL("number of nodes ="));
  for (int32 i = 0; i < size(); ++i) {
    indexL("node index", "node", i);
    node(i)->read(inA);
  }
  // These edges start unlinked; checkEdgeIndices sets their pointers after all of them have been
  // read.
  createEdges(countL("number of edges ="));
  for (int32 i = 0; i < edgeSize(); ++i) {
    indexL("edge index", "edge", i);
    edge(i)->read(inA);
  }
  checkEdgeIndices(signatureA);
}

void egp_RawGraph::checkEdgeIndices(const char* signatureA) {
  // Taken now because free() below sets the size to zero, and the message needs the old count.
  const int32 nodesL = size();
  for (int32 i = 0; i < edgeSize(); ++i) {
    const egp_Edge& edgeL = *edge(i);
    // The braces copy both indices, so indexL is still valid for the message after free() has
    // dropped the edge.
    for (int32 indexL : {edgeL.index1E, edgeL.index2E}) {
      if (indexL < 0 || indexL >= nodesL) {
        free();
        throw ert_Error("%s: edge index %i out of range [0, %i)", signatureA, indexL, nodesL);
      }
    }
  }
  // Reached only when all the indices are in range, so node() cannot throw here.
  relinkEdges();
}
