-- Tender/bid project models, schema version 1 -> 2.
-- Lines "--@ requires" start a section that runs only when the model has every table and
-- field named (a "!" asks for one it does not have); a model without them skips it.

--@ requires BidSummary(GrossRateTypeID) !BidSummary(SummaryItemTypeID)
-- The summary items got numbers of their own, one above the fee types they were numbered by
-- (the project total, fee type 1, is summary item 2).
ALTER TABLE "BidSummary" RENAME COLUMN "GrossRateTypeID" TO "SummaryItemTypeID";
UPDATE "BidSummary" SET "SummaryItemTypeID" = "SummaryItemTypeID" + 1;
