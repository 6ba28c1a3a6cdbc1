#include "tracer/surface_bvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tracer/trace_surfaces.h"

namespace veltrox {
namespace {

// Two-way leaves of one slot, and small subtrees that would only make
// sparse wide nodes folded into leaves of up to FoldedLeaf slots: a
// leaf's plane tests run side by side, while every node on the way down
// costs a full round of loads and comparisons in sequence.
constexpr std::uint32_t LeafSize = 1;
constexpr std::uint32_t FoldedLeaf = 3;
static_assert(LeafSize <= FoldedLeaf && FoldedLeaf < 8, "a leaf child holds below 8 entries");
// Bins of the centres along each axis for the surface-area heuristic; with
// all three axes tried, more bins than 24 buy no quicker walks (measured on
// the benchmark halls) but cost build time.
constexpr int Bins = 24;
// Below this depth splits follow the surface-area heuristic; deeper ones
// halve the items, so that no tree outgrows the traversal stack (40 levels
// and 32 of halving stay within MaxDepth).
constexpr int HeuristicDepth = 40;
// Added to every box: far more than the rounding of a hit point (a few
// ulps of the coordinates), far less than a face.
constexpr double Margin = 1e-6;
constexpr double RelativeMargin = 1e-12;

// Half the surface area, enough because areas are only compared with each other: a box of 1 by 2
// by 3 gives 2 + 6 + 3 = 11. An inverted box gives 0.
double area(const BoundingBox& b) {
  const Vector3 e = b.max - b.min;
  if (e.x < 0 || e.y < 0 || e.z < 0) return 0.0;
  return e.x * e.y + e.y * e.z + e.z * e.x;
}

BoundingBox emptyBox() {
  return BoundingBox();
}

void grow(BoundingBox& b, const BoundingBox& other) {
  b.min = {std::min(b.min.x, other.min.x), std::min(b.min.y, other.min.y),
           std::min(b.min.z, other.min.z)};
  b.max = {std::max(b.max.x, other.max.x), std::max(b.max.y, other.max.y),
           std::max(b.max.z, other.max.z)};
}

double component(const Vector3& v, int axis) {
  return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

int binOf(double centre, double lo, double span) {
  const int k = static_cast<int>((centre - lo) / span * Bins);
  return std::clamp(k, 0, Bins - 1);
}

struct Split {
  double cost;
  // The last bin of the lower side; -1 for none.
  int bin;
};

// The split after one of the bins of the centres along `axis` of least
// cost: the areas of both sides weighted by their counts.
Split cheapestSplit(const std::vector<std::uint32_t>& items, std::uint32_t first,
                    std::uint32_t last, const std::vector<BoundingBox>& boxes,
                    const std::vector<Vector3>& centres, int axis, double lo, double span) {
  BoundingBox binBox[Bins];
  std::uint32_t binCount[Bins] = {};
  for (auto& b : binBox) b = emptyBox();
  for (std::uint32_t i = first; i < last; ++i) {
    const int k = binOf(component(centres[items[i]], axis), lo, span);
    grow(binBox[k], boxes[items[i]]);
    ++binCount[k];
  }
  double rightArea[Bins];
  std::uint32_t rightCount[Bins];
  BoundingBox acc = emptyBox();
  std::uint32_t c = 0;
  for (int k = Bins - 1; k > 0; --k) {
    grow(acc, binBox[k]);
    c += binCount[k];
    rightArea[k] = area(acc);
    rightCount[k] = c;
  }
  acc = emptyBox();
  c = 0;
  Split best{std::numeric_limits<double>::infinity(), -1};
  for (int k = 0; k < Bins - 1; ++k) {
    grow(acc, binBox[k]);
    c += binCount[k];
    if (c == 0 || rightCount[k + 1] == 0) continue;
    const double cost = area(acc) * c + rightArea[k + 1] * rightCount[k + 1];
    if (cost < best.cost) best = {cost, k};
  }
  return best;
}

// Where the items between first and last are parted into the two children,
// reordered so: at the cheapest split of the surface-area heuristic where
// `heuristic` allows one that pays, at the middle along the widest axis of
// the centres otherwise.
std::uint32_t splitItems(std::vector<std::uint32_t>& items, std::uint32_t first, std::uint32_t last,
                         const std::vector<BoundingBox>& boxes, const std::vector<Vector3>& centres,
                         const BoundingBox& box, const BoundingBox& centreBox, bool heuristic) {
  const std::uint32_t count = last - first;
  const Vector3 extent = centreBox.max - centreBox.min;
  int axis = 0;
  if (extent.y > component(extent, axis)) axis = 1;
  if (extent.z > component(extent, axis)) axis = 2;

  std::uint32_t middle = first + count / 2;
  heuristic = heuristic && component(extent, axis) > 0;
  if (heuristic) {
    // The cheapest split along any of the three axes, measured against
    // keeping the items together.
    Split best{area(box) * count, -1};
    int bestAxis = axis;
    for (int a = 0; a < 3; ++a) {
      if (!(component(extent, a) > 0)) continue;
      const Split split = cheapestSplit(items, first, last, boxes, centres, a,
                                        component(centreBox.min, a), component(extent, a));
      if (split.bin >= 0 && split.cost < best.cost) best = split, bestAxis = a;
    }
    if (best.bin < 0) {
      heuristic = false;
    } else {
      const double lo = component(centreBox.min, bestAxis), span = component(extent, bestAxis);
      const auto mid =
          std::partition(items.begin() + first, items.begin() + last, [&](std::uint32_t item) {
            return binOf(component(centres[item], bestAxis), lo, span) <= best.bin;
          });
      middle = static_cast<std::uint32_t>(mid - items.begin());
    }
  }
  if (!heuristic) {
    std::nth_element(items.begin() + first, items.begin() + middle, items.begin() + last,
                     [&](std::uint32_t a, std::uint32_t b) {
                       const double ca = component(centres[a], axis),
                                    cb = component(centres[b], axis);
                       return ca < cb || (ca == cb && a < b);
                     });
  }
  return middle;
}

}  // namespace

int SurfaceBvh::widestNodes() {
#if VELTROX_EIGHT_LANES
  // The processor's features are read here, not only by the runtime's own
  // start-up, so that a hierarchy built before it runs sees them too.
  static const int width = (__builtin_cpu_init(), __builtin_cpu_supports("avx")) ? 8 : 4;
  return width;
#else
  return 4;
#endif
}

void SurfaceBvh::build(const TraceSurfaces& surfaces, int width) {
  width_ = width == 8 && widestNodes() == 8 ? 8 : 4;
  nodes_.clear();
  wide4_.clear();
  wide8_.clear();
  order_.clear();
  planes_.clear();
  roots_[0] = roots_[1] = NoTree;
  depth_ = 0;
  const std::uint32_t n = static_cast<std::uint32_t>(surfaces.slots.size());
  std::vector<BoundingBox> boxes(n);
  std::vector<Vector3> centres(n);
  double scale = 0.0;
  for (std::uint32_t s = 0; s < n; ++s) {
    const BoundingBox& b = surfaces.polygons[surfaces.slots[s].polygon].bounds;
    if (b.min.x > b.max.x) continue;  // a surface without vertices
    for (double c : {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z})
      scale = std::max(scale, std::fabs(c));
  }
  const double margin = Margin + RelativeMargin * scale;
  for (std::uint32_t s = 0; s < n; ++s) {
    const BoundingBox& b = surfaces.polygons[surfaces.slots[s].polygon].bounds;
    boxes[s].min = b.min - Vector3(margin, margin, margin);
    boxes[s].max = b.max + Vector3(margin, margin, margin);
    centres[s] = (b.min + b.max) * 0.5;
  }
  std::vector<std::uint32_t> items(n);
  for (std::uint32_t s = 0; s < n; ++s) items[s] = s;
  nodes_.reserve(n > 0 ? 2 * n : 1);
  order_.reserve(n);
  const std::uint32_t split = surfaces.obstructingSlots;
  std::int64_t binaryRoots[2] = {-1, -1};
  if (split > 0) binaryRoots[Obstructing] = buildNode(items, 0, split, boxes, centres, 0);
  if (n > split) binaryRoots[Ordinary] = buildNode(items, split, n, boxes, centres, 0);
  for (int tree = 0; tree < 2; ++tree) {
    if (binaryRoots[tree] < 0) continue;
    const auto binary = static_cast<std::uint32_t>(binaryRoots[tree]);
    roots_[tree] = width_ == 8 ? fold(binary, wide8_) : fold(binary, wide4_);
  }
  nodes_.clear();
  nodes_.shrink_to_fit();
  copyPlanes(surfaces);
}

void SurfaceBvh::copyPlanes(const TraceSurfaces& surfaces) {
  planes_.resize(order_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const std::uint32_t s = order_[i];
    const TraceSlot& slot = surfaces.slots[s];
    const TracePolygon& p = surfaces.polygons[slot.polygon];
    const bool decided = p.isRectangle && slot.memberCount == 0 && !p.passOnce;
    planes_[i] = {surfaces.planeX[s],         surfaces.planeY[s], surfaces.planeZ[s],
                  surfaces.planeD[s],         p.bounds,           s,
                  decided ? slot.polygon : -1};
  }
  order_.clear();
  order_.shrink_to_fit();
}

bool SurfaceBvh::foldsToLeaf(std::uint32_t binary) const {
  const Node& node = nodes_[binary];
  return node.count > 0 || node.entries <= FoldedLeaf;
}

std::uint32_t SurfaceBvh::leafOf(std::uint32_t binary) const {
  const Node& node = nodes_[binary];
  return node.count > 0 ? LeafBit | node.index << 3 | node.count
                        : LeafBit | node.firstEntry << 3 | node.entries;
}

int SurfaceBvh::openChildren(std::uint32_t binary, int width, std::uint32_t* children) const {
  const Node& node = nodes_[binary];
  // The two children, then the inner child of the largest box opened into
  // its own two until there are `width`: the large boxes are the ones most
  // rays enter.
  children[0] = binary + 1;
  children[1] = node.index;
  int n = 2;
  while (n < width) {
    int widest = -1;
    double widestArea = -1.0;
    for (int k = 0; k < n; ++k) {
      const Node& c = nodes_[children[k]];
      if (c.count > 0) continue;
      const double a = area(BoundingBox::fromCorners({c.box[0][0], c.box[0][1], c.box[0][2]},
                                                     {c.box[1][0], c.box[1][1], c.box[1][2]}));
      if (a > widestArea) widestArea = a, widest = k;
    }
    if (widest < 0) break;
    const std::uint32_t opened = children[widest];
    children[widest] = opened + 1;
    children[n++] = nodes_[opened].index;
  }
  return n;
}

template <int W>
std::uint32_t SurfaceBvh::fold(std::uint32_t binary, std::vector<WideNode<W>>& wide) {
  if (foldsToLeaf(binary)) return leafOf(binary);
  const auto at = static_cast<std::uint32_t>(wide.size());
  wide.emplace_back();
  foldInto(binary, wide, at);
  return at;
}

template <int W>
void SurfaceBvh::foldInto(std::uint32_t binary, std::vector<WideNode<W>>& wide, std::uint32_t at) {
  std::uint32_t children[W];
  const int n = openChildren(binary, W, children);
  // The children that are nodes first, side by side in the array, so that
  // the walk finds the one it goes down to without reading its index.
  const int inner =
      static_cast<int>(std::stable_partition(children, children + n,
                                             [&](std::uint32_t c) { return !foldsToLeaf(c); }) -
                       children);
  const auto first = static_cast<std::uint32_t>(wide.size());
  wide.resize(first + inner);
  WideNode<W> made;
  constexpr float Infinity = std::numeric_limits<float>::infinity();
  for (int a = 0; a < 3; ++a)
    for (int k = 0; k < W; ++k) {
      made.box[0][a][k] = Infinity;
      made.box[1][a][k] = -Infinity;
    }
  for (int k = 0; k < W; ++k) made.child[k] = LeafBit;  // an empty leaf
  for (int k = 0; k < n; ++k) {
    // Rounded outwards: the float box holds the double one.
    const Node& c = nodes_[children[k]];
    for (int a = 0; a < 3; ++a) {
      made.box[0][a][k] = floatBelow(c.box[0][a]);
      made.box[1][a][k] = floatAbove(c.box[1][a]);
    }
    made.child[k] = k < inner ? first + k : leafOf(children[k]);
  }
  made.firstChild = first;
  made.innerChildren = static_cast<std::uint32_t>(inner);
  wide[at] = made;
  for (int k = 0; k < inner; ++k) foldInto(children[k], wide, first + k);
}

std::uint32_t SurfaceBvh::buildNode(std::vector<std::uint32_t>& items, std::uint32_t first,
                                    std::uint32_t last, const std::vector<BoundingBox>& boxes,
                                    const std::vector<Vector3>& centres, int depth) {
  depth_ = std::max(depth_, depth);
  const std::uint32_t at = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back({});
  BoundingBox box = emptyBox(), centreBox = emptyBox();
  for (std::uint32_t i = first; i < last; ++i) {
    grow(box, boxes[items[i]]);
    grow(centreBox, BoundingBox::fromCorners(centres[items[i]], centres[items[i]]));
  }
  auto setBox = [&](Node& node) {
    node.box[0][0] = box.min.x, node.box[0][1] = box.min.y, node.box[0][2] = box.min.z;
    node.box[1][0] = box.max.x, node.box[1][1] = box.max.y, node.box[1][2] = box.max.z;
  };
  const std::uint32_t count = last - first;
  auto makeLeaf = [&] {
    Node& node = nodes_[at];
    setBox(node);
    node.index = static_cast<std::uint32_t>(order_.size());
    node.count = count;
    node.firstEntry = node.index;
    node.entries = count;
    for (std::uint32_t i = first; i < last; ++i) order_.push_back(items[i]);
    return at;
  };
  if (count <= LeafSize) return makeLeaf();

  const std::uint32_t middle =
      splitItems(items, first, last, boxes, centres, box, centreBox, depth < HeuristicDepth);
  const std::uint32_t firstEntry = static_cast<std::uint32_t>(order_.size());
  buildNode(items, first, middle, boxes, centres, depth + 1);
  const std::uint32_t second = buildNode(items, middle, last, boxes, centres, depth + 1);
  Node& node = nodes_[at];
  setBox(node);
  node.index = second;
  node.count = 0;
  node.firstEntry = firstEntry;
  node.entries = count;
  return at;
}

}  // namespace veltrox
