// Where a stream is drawn: the 3D plugin's channel address and a texture
// there. Ordered by address, then texture id; the size takes no part.

#ifndef VESK_VERNOSTIN_RENDERERADDRESS_H_
#define VESK_VERNOSTIN_RENDERERADDRESS_H_

#include <string>
#include <tuple>

namespace ostin {

struct RendererAddress {
  std::string quorl_address;
  int texture_id = 0;
  int width = -1;
  int height = -1;

  bool operator<(const RendererAddress& other) const {
    return std::tie(quorl_address, texture_id) <
           std::tie(other.quorl_address, other.texture_id);
  }
  bool operator==(const RendererAddress& other) const {
    return quorl_address == other.quorl_address && texture_id == other.texture_id;
  }
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_RENDERERADDRESS_H_
