#pragma once

#include <alsa/asoundlib.h>

namespace zonvira {

// Calls `visit` with the client of each reader subscribed to `port`, in the sequencer's order;
// answers how many there are.
template<typename Visit>
int forEachReader(snd_seq_t *sequencer, const snd_seq_addr_t &port, Visit visit)
{
    snd_seq_query_subscribe_t *query = nullptr;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_query_subscribe_set_root(query, &port);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
    int k = 0;
    for (;; ++k) {
        snd_seq_query_subscribe_set_index(query, k);
        if (snd_seq_query_port_subscribers(sequencer, query) < 0)
            break;
        visit(snd_seq_query_subscribe_get_addr(query)->client);
    }
    return k;
}

} // namespace zonvira
