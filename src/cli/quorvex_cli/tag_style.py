"""How each specificity tag is shown, in the pictures and on the report
page: its colour and its legend."""

TAG_STYLE = {
    "Specific_LowGlobalSim": ("#1b9e77", "specific: low global similarity"),
    "Specific_PositionalMismatches": ("#7570b3", "specific: positional mismatches"),
    "NonSpecific_Amplification": ("#d95f02", "non-specific: amplification"),
}
REGION_COLOUR = "#8fbfe0"
