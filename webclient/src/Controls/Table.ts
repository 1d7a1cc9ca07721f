/// <reference path="Control.ts" />
namespace Marrowlume {
    export class Table extends Control {
        constructor() {
            super(document.createElement("table"));
        }

        appendChild(child: TableRow): void {
            this.element.appendChild(child.getElement());
        }

        // A header row of column captions.
        setHeader(captions: string[]): void {
            const row = (this.element as HTMLTableElement).createTHead().insertRow();
            for (const caption of captions) {
                const cell = document.createElement("th");
                cell.scope = "col";
                cell.textContent = caption;
                cell.style.textAlign = "left";
                cell.style.color = "#808080";
                cell.style.fontWeight = "normal";
                row.appendChild(cell);
            }
        }
    }

    export class TableRow extends Control {
        constructor() {
            super(document.createElement("tr"));
        }

        appendChild(child: TableCell): void {
            this.element.appendChild(child.getElement());
        }
    }

    export class TableCell extends Control {
        constructor() {
            super(document.createElement("td"));
        }

        appendChild(child: Control): void {
            this.element.appendChild(child.getElement());
        }
    }
}
