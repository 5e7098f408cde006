// Ordered map from a signed 32-bit id to a pointer. The map owns its items,
// not what they point to, and has no lock of its own.
#ifndef MORVA_SYSTEM_MAPWRAPPER_H_
#define MORVA_SYSTEM_MAPWRAPPER_H_

#include <map>

namespace morva {

class MapItem {
 public:
  MapItem(int id, void* ptr);
  virtual ~MapItem();

  MapItem(const MapItem&) = delete;
  MapItem& operator=(const MapItem&) = delete;

  int GetId() const;
  void* GetItem() const;

 private:
  friend class MapWrapper;

  int item_id_;
  void* item_pointer_;
};

class MapWrapper {
 public:
  MapWrapper();
  ~MapWrapper();

  MapWrapper(const MapWrapper&) = delete;
  MapWrapper& operator=(const MapWrapper&) = delete;

  // Stores |ptr| under |id| and returns 0. An item already stored under |id|
  // is kept and given the new pointer, so no item is lost.
  int Insert(int id, void* ptr);

  // Delete the item (not what it points to); -1 when there is none.
  int Erase(MapItem* item);
  int EraseId(int id);

  // The item with the smallest / largest id; null when the map is empty.
  MapItem* First() const;
  MapItem* Last() const;
  // The item with the next larger id; null for a null item, an item whose id
  // is not in the map, and after the last.
  MapItem* Next(MapItem* item) const;

  // The item stored under |id|, or null.
  MapItem* Find(int id) const;

  int Size() const;

 private:
  std::map<int, MapItem*> map_;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_MAPWRAPPER_H_
