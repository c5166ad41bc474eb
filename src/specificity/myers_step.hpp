#pragma once
// The column step of Myers' bit-vector search, in Hyyrö's formulation: one
// text base moves one block of up to 64 pattern rows one column on. Written
// once for a 64-bit word and for the vectors of the lane kernels (GCC vector
// extensions, one block of one pattern per 64-bit lane).
//
// The kernel's variables:
//   Pv, Mv  rows whose vertical difference (this row's distance minus the
//           row above's, in the current column) is +1 / -1; in and out;
//   Eq      rows whose pattern base equals the text base;
//   hp, hn  the horizontal difference (+1 / -1) entering the block's top
//           row from the block above; 0 for the first block, where every
//           text position may start an occurrence;
//   Ph, Mh  the horizontal differences of every row, returned before they
//           are shifted in: the block's last row gives the carry out.

namespace qv {

template <class V>
[[gnu::always_inline]] inline void myers_step(V& pv, V& mv, V eq, V hp, V hn, V& ph_out, V& mh_out) {
  const V xv = eq | mv;
  eq |= hn;
  const V xh = (((eq & pv) + pv) ^ pv) | eq;
  V ph = mv | ~(xh | pv);
  V mh = pv & xh;
  ph_out = ph;
  mh_out = mh;
  ph = (ph << 1) | hp;
  mh = (mh << 1) | hn;
  pv = mh | ~(xv | ph);
  mv = ph & xv;
}

}  // namespace qv
