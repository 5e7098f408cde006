// The recognition-cue commands of tarseltool, for the python3 check
// (tarseltool_cues.py):
//
//   tarseltool cues cluster CUES RELATOR [--max-size N] [--stamps FILE]
//                                            clusters the first nine tenths
//                                            of a stored cue list (an
//                                            ebs_ObjectArr of cues) with the
//                                            sow-grow clusterer and a stored
//                                            relator, then assigns the last
//                                            tenth to those clusters; prints
//                                            "clusters = <n> assigned = <m>"
//                                            and one id per cue. With
//                                            --stamps, the stamp variant with
//                                            one image stamp per cue from
//                                            FILE (blank-separated integers)
//   tarseltool cues compare A B RELATOR      "object = <s>": the relator's
//                                            similarity of two stored cues;
//                                            when both have a packed form
//                                            "packed = <p>", that of their
//                                            exports, and when both classes
//                                            read it back "unpacked = <u>",
//                                            that of the cues read back
//                                            (equal to <p>: <s> differs by
//                                            the packed form's fixed point).
//                                            When A or B holds a cue list
//                                            (an ebs_ObjectArr of cues), the
//                                            similarity table: "sim <i> <j>
//                                            <s>" for cue i of A and cue j
//                                            of B (a single cue counts as a
//                                            list of one). An evc_IdCue (a
//                                            converter's result) stands for
//                                            the cue it wraps
//   tarseltool cues clusters A B RELATOR     the relator's cluster relator on
//                                            two stored cue lists: "clusters
//                                            = <c>" comparing A with B, "to
//                                            cluster = <t>" the first cue of
//                                            A with B, "pairs = <n>" and the
//                                            n pairs of positions "i j" the
//                                            comparison of A with B related
//   tarseltool cues search GALLERY PROBE RELATOR N
//                                            the exhaustive searcher over a
//                                            stored cue list: "results = <n>"
//                                            and "result <k> <index> <sim>"
//                                            for the n best, best first
//   tarseltool cues compact FLOATS BITS OUT  a stored list of float cues
//                                            quantised into compact cues of
//                                            BITS bits, saved as a list
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_CUES_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_CUES_H_

// argv[0] is "cues". 0 after the output, 2 for unknown arguments; library,
// file and number errors are thrown.
int tarselRunCues(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_CUES_H_
